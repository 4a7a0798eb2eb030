#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <map>
#include <thread>

#include "GuiTestSupport.h"
#include "copyjob/CopyJob.h"
#include "gui/CollectPage.h"
#include "gui/CopyJobController.h"
#include "gui/GuiHost.h"
#include "gui/MainWindow.h"
#include "gui/SummaryWindow.h"
#include "platform/Host.h"

using namespace velmora;
using gui::CopyJobController;
using gui::SummaryWindow;

namespace {

// An answer made of "title=...;" texts: the fake gateway answers "T<id>" for
// every id except those it is told to fail.
class FakeDocument final : public copyjob::AnswerDocument {
public:
    void Load(std::string_view bytes) override { title_ = std::string(bytes); }
    std::string GetText(std::string_view path) const override {
        return path == "item_get_response/item/title" ? title_ : std::string();
    }
    int ChildCount(std::string_view) const override { return 0; }

private:
    std::string title_;
};

struct FakeGateway {
    std::atomic<bool> hang{false};
    std::string failId;

    copyjob::JobSeams Seams() {
        copyjob::JobSeams s;
        s.buildUrl = [](std::string_view id, std::string_view, std::string_view) {
            return std::string(id);
        };
        s.fetchAnswer = [this](const std::string& id, platform::TransferControl& control) {
            while (hang.load() && !control.Cancelled()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return id == failId || control.Cancelled() ? std::string() : "T" + id;
        };
        s.fetchPicture = [](const std::string&, platform::TransferControl&) {
            return std::string();
        };
        s.newDocument = [] { return std::make_unique<FakeDocument>(); };
        return s;
    }
};

QPushButton* Button(gui::CollectPage* page, const char* name) {
    return page->findChild<QPushButton*>(QString::fromUtf8(name));
}

QString Text(QWidget* window, const char* name) {
    return window->findChild<QLabel*>(QString::fromUtf8(name))->text();
}

}  // namespace

class CopyJobTest : public QObject {
    Q_OBJECT

private:
    struct Scene {
        ProgramScope scope;
        gui::MainWindow window;
        gui::GuiHost host{&window};
        gui::CollectPage* page = window.collectPage();
        FakeGateway gateway;
        std::unique_ptr<CopyJobController> controller;

        Scene() {
            platform::SetHost(&host);
            app::State().SetCredentials({{"k1", "s1"}});
            app::State().packageFormat = 5;
            app::State().picFailMode = 3;
            app::State().SetSavePath(gui::ToGbk(scope.path("out.csv")));
            controller = std::make_unique<CopyJobController>(page);
            controller->setSeams(gateway.Seams());
        }
        ~Scene() {
            controller.reset();
            platform::SetHost(nullptr);
        }
        void addRows(std::initializer_list<const char*> ids) {
            int n = 0;
            for (const char* id : ids) {
                app::Items().Append({"name" + std::to_string(++n), "1", "addr", id});
            }
        }
        QString log() const {
            return page->fullLog();
        }
    };

    static void VerifyIdle(gui::CollectPage* page) {
        QVERIFY(Button(page, "开始")->isEnabled());
        QVERIFY(!Button(page, "暂停按钮")->isEnabled());
        QVERIFY(!Button(page, "停止按钮")->isEnabled());
    }

private slots:
    void finishedJobShowsSummaryAndReturnsToIdle() {
        Scene scene;
        VerifyIdle(scene.page);
        // Before the first job: an empty bar without a count, no summary.
        QProgressBar* progress = scene.page->progressBar();
        QCOMPARE(progress->value(), 0);
        QVERIFY(progress->text().isEmpty());
        QVERIFY(scene.page->progressCounts()->text().isEmpty());
        QVERIFY(!Button(scene.page, "pms")->isEnabled());
        scene.addRows({"1", "", "3", "4"});
        scene.gateway.failId = "4";
        Button(scene.page, "开始")->click();
        QCOMPARE(app::Items().Count(), 3);  // the row without ID is gone
        QCOMPARE(scene.page->findChild<QLabel*>(QStringLiteral("透明标签4"))->text(),
                 QStringLiteral("3"));
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        SummaryWindow* summary = scene.controller->summaryWindow();
        QCOMPARE(summary->windowTitle(), QStringLiteral("复制完成！"));
        QCOMPARE(summary->size(), QSize(212, 148));
        QCOMPARE(Text(summary, "透明标签1"), QStringLiteral("复制已经完成：\r\n"));
        QCOMPARE(Text(summary, "透明标签4"), QStringLiteral("下载总数： 3"));
        QCOMPARE(Text(summary, "透明标签2"), QStringLiteral("成功下载： 2"));
        QCOMPARE(Text(summary, "透明标签3"), QStringLiteral("下载失败： 1"));
        QVERIFY(summary->isVisible());
        QVERIFY(!summary->isModal());
        QTRY_VERIFY(Button(scene.page, "开始")->isEnabled());
        VerifyIdle(scene.page);
        QVERIFY(Button(scene.page, "pms")->isEnabled());
        QCOMPARE(progress->objectName(), QStringLiteral("进度条1"));
        // The bar counts what went into the package; the failure is beside it.
        QCOMPARE(progress->value(), 2);
        QCOMPARE(progress->maximum(), 3);
        QCOMPARE(progress->text(), QStringLiteral("2/3"));
        QCOMPARE(scene.page->progressCounts()->text(), QStringLiteral("成功 2 / 失败 1"));
        QVERIFY(QFile::exists(scene.scope.path("out.csv")));
        QTRY_VERIFY(scene.log().contains(QStringLiteral(" 文件写成功！")));
        QVERIFY(scene.log().contains(QStringLiteral("去除空ID宝贝【实际宝贝数量为3  个宝贝】")));
        summary->close();
    }

    void summaryPlacedAtBottomRight() {
        QCOMPARE(SummaryWindow::PlaceOn(QSize(1920, 1080)),
                 QPoint(1920 - 212 - 10, 1080 - 148 - 30));
        SummaryWindow window(20, 18, 2);
        QCOMPARE(Text(&window, "透明标签4"), QStringLiteral("下载总数： 20"));
        QCOMPARE(Text(&window, "透明标签2"), QStringLiteral("成功下载： 18"));
        QCOMPARE(Text(&window, "透明标签3"), QStringLiteral("下载失败： 2"));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("透明标签3"))->geometry(),
                 QRect(40, 80, 500, 24));
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QCOMPARE(window.pos(), SummaryWindow::PlaceOn(screen->geometry().size()));
        }
    }

    void jobWhoseItemsAllFailLeavesTheBarEmpty() {
        Scene scene;
        scene.addRows({"7", "7", "7"});
        scene.gateway.failId = "7";
        Button(scene.page, "开始")->click();
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        QCOMPARE(scene.page->progressBar()->value(), 0);
        QCOMPARE(scene.page->progressBar()->text(), QStringLiteral("0/3"));
        QCOMPARE(scene.page->progressCounts()->text(), QStringLiteral("成功 0 / 失败 3"));
        scene.controller->summaryWindow()->close();
    }

    void countsFollowTheJobWhileItRuns() {
        Scene scene;
        scene.addRows({"1", "2", "3", "4", "5", "6"});
        scene.gateway.failId = "2";
        scene.gateway.hang = true;
        Button(scene.page, "开始")->click();
        QCOMPARE(scene.page->progressCounts()->text(), QStringLiteral("成功 0 / 失败 0"));
        Button(scene.page, "暂停按钮")->click();
        QTRY_COMPARE(scene.page->progressBar()->text(), QStringLiteral("已暂停 0/6"));
        Button(scene.page, "暂停按钮")->click();
        scene.gateway.hang = false;
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        QCOMPARE(scene.page->progressCounts()->text(), QStringLiteral("成功 5 / 失败 1"));
        scene.controller->summaryWindow()->close();
    }

    void pauseThenStopThenNextJob() {
        Scene scene;
        scene.scope.writeFile("out.csv", "earlier package");
        scene.addRows({"1", "2", "3"});
        scene.gateway.hang = true;
        Button(scene.page, "开始")->click();
        QVERIFY(!Button(scene.page, "开始")->isEnabled());
        QVERIFY(Button(scene.page, "暂停按钮")->isEnabled());
        QVERIFY(Button(scene.page, "停止按钮")->isEnabled());
        Button(scene.page, "暂停按钮")->click();
        QCOMPARE(Button(scene.page, "暂停按钮")->text(), QStringLiteral("继续"));
        QVERIFY(scene.controller->job().Paused());
        Button(scene.page, "停止按钮")->click();
        VerifyIdle(scene.page);
        QCOMPARE(Button(scene.page, "暂停按钮")->text(), QStringLiteral("继续"));
        // One line says so; the bar stays where the job stopped, marked.
        QCOMPARE(scene.log().count(QStringLiteral("  采集已停止\n")), 1);
        QVERIFY(scene.log().endsWith(QStringLiteral("  采集已停止\n")));
        QCOMPARE(scene.page->progressBar()->text(), QStringLiteral("已停止 0/3"));
        QCOMPARE(scene.page->progressCounts()->text(), QStringLiteral("成功 0 / 失败 0"));
        QVERIFY(!Button(scene.page, "pms")->isEnabled());
        QTest::qWait(300);
        QVERIFY(scene.controller->summaryWindow() == nullptr);
        QCOMPARE(scene.scope.readFile("out.csv"), QByteArray("earlier package"));
        const QString logAtStop = scene.log();

        // The next job is not paused, so its button says "暂停" (the
        // caption "继续" left by the stop was a fault), and its bar starts
        // again from 0.
        scene.gateway.hang = false;
        Button(scene.page, "开始")->click();
        QCOMPARE(Button(scene.page, "暂停按钮")->text(), QStringLiteral("暂停"));
        QCOMPARE(scene.page->progressBar()->value(), 0);
        QCOMPARE(scene.page->progressBar()->text(), QStringLiteral("0/3"));
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        QCOMPARE(Text(scene.controller->summaryWindow(), "透明标签2"),
                 QStringLiteral("成功下载： 3"));
        QVERIFY(scene.log().startsWith(logAtStop));
        scene.controller->summaryWindow()->close();
    }

    void refusalsShowTheirMessage() {
        Scene scene;
        Button(scene.page, "开始")->click();  // empty list: nothing at all
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
        scene.addRows({"1"});
        app::State().SetSavePath("");
        Button(scene.page, "开始")->click();
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("请检查保存的文件名是否正确！"));
        QCOMPARE(shown[0].title, QStringLiteral("提示"));
        VerifyIdle(scene.page);
    }
};

QTEST_MAIN(CopyJobTest)
#include "CopyJobTest.moc"
