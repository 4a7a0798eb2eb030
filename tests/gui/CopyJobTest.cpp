#include <sys/resource.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <map>
#include <thread>

#include "GuiTestSupport.h"
#include "app/Settings.h"
#include "app/ProgramDir.h"
#include "app/SettingsFile.h"
#include "platform/Profile.h"
#include "copyjob/CopyJob.h"
#include "gui/CheckFindingsWindow.h"
#include "gui/CollectPage.h"
#include "gui/Dialogs.h"
#include "gui/CopyJobController.h"
#include "gui/GuiHost.h"
#include "gui/ItemListModel.h"
#include "gui/MainWindow.h"
#include "gui/PackageViewModel.h"
#include "gui/SettingsPage.h"
#include "gui/SummaryWindow.h"
#include "copyjob/PackageWriter.h"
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
    std::atomic<int> hangId{0};  // this row hangs until cancelled
    std::atomic<int> fetches{0};

    copyjob::JobSeams Seams() {
        copyjob::JobSeams s;
        s.buildUrl = [](std::string_view id, std::string_view, std::string_view) {
            return std::string(id);
        };
        s.fetchAnswer = [this](const std::string& id, platform::TransferControl& control) {
            ++fetches;
            while ((hang.load() || id == std::to_string(hangId.load())) && !control.Cancelled()) {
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
            app::State().SetSavePath(gui::ToPath(scope.path("out.csv")));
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
        QCOMPARE(summary->size(), SummaryWindow::kSize);
        // An item failed: the first line names why most did.
        QCOMPARE(Text(summary, "透明标签1"),
                 QStringLiteral("最常见原因：接口的回答里没有宝贝（1 个）"));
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

    // Centred on the main window, never under a panel or off the screen.
    void summaryPlacedOnTheMainWindow_data() {
        QTest::addColumn<QRect>("over");
        QTest::addColumn<QPoint>("placed");
        const QSize s = SummaryWindow::kSize;
        QTest::newRow("centred") << QRect(200, 100, 800, 600)
                                 << QPoint(600 - s.width() / 2, 400 - s.height() / 2);
        QTest::newRow("no window: the work area's centre")
            << QRect() << QPoint(960 - s.width() / 2, 32 + 1016 / 2 - s.height() / 2);
        QTest::newRow("window below the panel") << QRect(0, 900, 300, 400)
                                                << QPoint(0, 32 + 1016 - s.height());
        QTest::newRow("window above the top panel") << QRect(1700, -300, 200, 300)
                                                    << QPoint(1920 - s.width(), 32);
    }

    void summaryPlacedOnTheMainWindow() {
        QFETCH(QRect, over);
        QFETCH(QPoint, placed);
        // A screen of 1920 x 1080 with a 32-pixel panel at the top and at the bottom.
        QCOMPARE(SummaryWindow::PlaceOn(QRect(0, 32, 1920, 1016), over), placed);
    }

    void summaryCounts() {
        SummaryWindow window(20, 18, 2);
        QCOMPARE(Text(&window, "透明标签4"), QStringLiteral("下载总数： 20"));
        QCOMPARE(Text(&window, "透明标签2"), QStringLiteral("成功下载： 18"));
        QCOMPARE(Text(&window, "透明标签3"), QStringLiteral("下载失败： 2"));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("透明标签3"))->geometry(),
                 QRect(40, 80, 500, 24));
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
        // "清空": the last job's counts go with its list.
        Button(scene.page, "按钮7")->click();
        QCOMPARE(scene.page->progressBar()->value(), 0);
        QCOMPARE(scene.page->progressBar()->text(), QString());
        QCOMPARE(scene.page->progressCounts()->text(), QString());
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

    // The summary's two ways on, the marks on the failed rows and the fresh
    // path for the next job.
    void summaryOpensTheFolderAndRetriesTheFailedRows() {
        Scene scene;
        QList<QUrl> opened;
        gui::Desktop::setOpener([&](const QUrl& url) {
            opened.append(url);
            return true;
        });
        scene.addRows({"1", "2", "3", "4"});
        scene.gateway.failId = "3";
        Button(scene.page, "开始")->click();
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        SummaryWindow* summary = scene.controller->summaryWindow();
        QVERIFY(summary->findChild<QLabel*>(QStringLiteral("数据包路径"))->toolTip() ==
                scene.scope.path("out.csv"));
        QVERIFY(scene.log().contains(QStringLiteral(" 文件写成功！") + scene.scope.path("out.csv")));
        QVERIFY(scene.log().contains(QStringLiteral("  失败宝贝列表： ") +
                                     scene.scope.path("out_失败.txt")));
        // Only row 3 is marked.
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(scene.page->model()->isMarked(row), row == 2);
        }
        // A fresh path in the same folder, so the next job writes a new file.
        const QString fresh = scene.page->savePathBox()->text();
        QVERIFY(fresh != scene.scope.path("out.csv"));
        QCOMPARE(QFileInfo(fresh).absolutePath(), QFileInfo(scene.scope.path("out.csv")).absolutePath());
        QVERIFY(QFileInfo(fresh).fileName().startsWith(QStringLiteral("csv")));
        QCOMPARE(gui::ToPath(fresh), app::State().SavePath());

        summary->findChild<QPushButton*>(QStringLiteral("打开文件夹"))->click();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(scene.scope.path())});

        QTRY_VERIFY(Button(scene.page, "开始")->isEnabled());
        summary->findChild<QPushButton*>(QStringLiteral("重新采集失败宝贝"))->click();
        QCOMPARE(app::Items().Count(), 1);
        QCOMPARE(app::Items().Cell(0, app::kId), std::string("3"));
        QCOMPARE(app::Items().Cell(0, app::kName), std::string("name3"));
        QVERIFY(scene.page->model()->isMarked(0));
        QCOMPARE(scene.page->findChild<QLabel*>(QStringLiteral("透明标签4"))->text(),
                 QStringLiteral("1"));
        QTRY_VERIFY(scene.controller->summaryWindow() == nullptr);
        // The mark goes with the next change of the list.
        app::Items().Append({"x", "1", "addr", "9"});
        QVERIFY(!scene.page->model()->isMarked(0));

        // The retried row now succeeds: one summary only, with nothing to retry.
        scene.gateway.failId.clear();
        Button(scene.page, "开始")->click();
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        QPointer<SummaryWindow> first = scene.controller->summaryWindow();
        QVERIFY(!first->findChild<QPushButton*>(QStringLiteral("重新采集失败宝贝"))->isEnabled());
        QTRY_VERIFY(Button(scene.page, "开始")->isEnabled());
        Button(scene.page, "开始")->click();
        // Gone as the next job starts, not when its own summary comes.
        QVERIFY(!Button(scene.page, "开始")->isEnabled());
        QVERIFY(!first->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != first, 5000);
        QTRY_VERIFY(first.isNull());
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget* w) {
                                   return qobject_cast<SummaryWindow*>(w) && w->isVisible();
                               }),
                 1);
        scene.controller->summaryWindow()->close();
    }

    // "打开文件夹" with an opener that fails says where the package is.
    void folderOpenerThatFailsSaysWhere() {
        Scene scene;
        FakeOpener desktop(4);
        scene.addRows({"1"});
        Button(scene.page, "开始")->click();
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        gui::MessageBox::takeShown();
        scene.controller->summaryWindow()->findChild<QPushButton*>(QStringLiteral("打开文件夹"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(desktop.argument(), QDir(scene.scope.path()).absolutePath(), 2000);
        QList<gui::MessageBox::Shown> shown;
        QTRY_VERIFY_WITH_TIMEOUT(!(shown += gui::MessageBox::takeShown()).isEmpty(), 2000);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("没有找到打开文件夹的程序，数据包在：\n") +
                                    QDir(scene.scope.path()).absolutePath());
        scene.controller->summaryWindow()->close();
    }

    // The two questions before a job: what the seller answers decides
    // whether and how the job runs.
    void questionsBeforeTheJob() {
        struct Case {
            const char* name;
            bool earlierPackage;
            bool stoppedJobFirst;
            QList<bool> answers;
            QStringList asked;
            bool runs;
            int fetched;  // gateway fetches of the job asked about
        };
        const QString overwrite = QStringLiteral("文件已存在，是否覆盖？");
        const QString resume = QStringLiteral("上次的采集没有完成，是否继续？");
        const QList<Case> cases = {
            {"new path: no question", false, false, {}, {}, true, 3},
            {"package there, overwrite", true, false, {true}, {overwrite}, true, 3},
            {"package there, keep it", true, false, {false}, {overwrite}, false, 0},
            {"stopped job, continue", false, true, {true}, {resume}, true, 1},
            {"stopped job, afresh", false, true, {false}, {resume}, true, 3},
        };
        for (const Case& c : cases) {
            Scene scene;
            scene.addRows({"1", "2", "3"});
            if (c.earlierPackage) scene.scope.writeFile("out.csv", "earlier package");
            if (c.stoppedJobFirst) {
                // Rows 1 and 2 are written, row 3 hangs until the stop.
                scene.gateway.hangId = 3;
                Button(scene.page, "开始")->click();
                QTRY_COMPARE_WITH_TIMEOUT(scene.controller->job().State().Succeeded(), 2, 5000);
                // Row 3's fetch is under way (and hangs), so no fetch of this
                // job can land after the count below is taken.
                QTRY_COMPARE_WITH_TIMEOUT(scene.gateway.fetches.load(), 3, 5000);
                Button(scene.page, "停止按钮")->click();
                // A stopped job keeps its path, so the next click can continue it.
                QCOMPARE(app::State().SavePath(), gui::ToPath(scene.scope.path("out.csv")));
                scene.gateway.hangId = 0;
            }
            QVERIFY2(gui::MessageBox::takeAsked().isEmpty(), c.name);
            const int fetchesBefore = scene.gateway.fetches.load();
            gui::MessageBox::setAnswers(c.answers);
            Button(scene.page, "开始")->click();
            QStringList asked;
            for (const auto& q : gui::MessageBox::takeAsked()) {
                asked << q.text;
                QCOMPARE(q.title, QStringLiteral("提示"));
            }
            QCOMPARE(asked, c.asked);
            if (!c.runs) {
                VerifyIdle(scene.page);
                QCOMPARE(scene.scope.readFile("out.csv"), QByteArray("earlier package"));
                continue;
            }
            QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
            QVERIFY2(scene.gateway.fetches.load() - fetchesBefore == c.fetched, c.name);
            QCOMPARE(scene.scope.readFile("out.csv").count("\r\n"), 6);
            QVERIFY(!QFile::exists(scene.scope.path("out.csv.part")));
            scene.controller->summaryWindow()->close();
        }
    }

    // Over 1000 rows the limit's message comes with the offer to split: No
    // leaves everything as it was; Yes copies the list as packages of at
    // most 1000 side by side, on one bar, with one summary of all parts.
    void anOverlongListIsSplitWhenTheSellerSaysYes() {
        Scene scene;
        for (int i = 1; i <= 2001; ++i) {
            app::Items().Append({"n" + std::to_string(i), "1", "addr", std::to_string(i)});
        }
        const QString question =
            QStringLiteral("每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！\n"
                           "列表共有 2001 个宝贝，拆分为 3 个数据包（每个最多 1000 个）？");
        gui::MessageBox::setAnswers({false});
        Button(scene.page, "开始")->click();
        QList<gui::MessageBox::Shown> asked = gui::MessageBox::takeAsked();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text, question);
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
        VerifyIdle(scene.page);
        QCOMPARE(scene.gateway.fetches.load(), 0);
        QCOMPARE(app::Items().Count(), 2001);

        gui::MessageBox::setAnswers({true});
        Button(scene.page, "开始")->click();
        QCOMPARE(gui::MessageBox::takeAsked().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 30000);
        QCOMPARE(scene.gateway.fetches.load(), 2001);
        // The header's three lines and one line per record.
        QCOMPARE(scene.scope.readFile("out_1.csv").count("\r\n"), 1003);
        QCOMPARE(scene.scope.readFile("out_2.csv").count("\r\n"), 1003);
        QCOMPARE(scene.scope.readFile("out_3.csv").count("\r\n"), 4);
        QVERIFY(!QFile::exists(scene.scope.path("out.csv")));
        QCOMPARE(scene.page->progressBar()->text(), QStringLiteral("2001/2001"));
        SummaryWindow* summary = scene.controller->summaryWindow();
        QCOMPARE(Text(summary, "透明标签4"), QStringLiteral("下载总数： 2001"));
        QCOMPARE(Text(summary, "透明标签2"), QStringLiteral("成功下载： 2001"));
        const QStringList parts = Text(summary, "数据包列表").split(QLatin1Char('\n'));
        QCOMPARE(parts.size(), 3);
        QVERIFY2(parts[2].startsWith(QStringLiteral("数据包 3：out_3.csv  共 1 个，成功 1 个，失败 0 个")),
                 qPrintable(parts[2]));
        QVERIFY(scene.log().contains(QStringLiteral("第 2/3 个数据包：")));
        QTRY_VERIFY(Button(scene.page, "开始")->isEnabled());
        VerifyIdle(scene.page);
        summary->close();
    }

    // A split job stopped in its second part goes on there: the first
    // part's package stays as it was, no row the stopped run wrote is
    // fetched again, and the summary counts every part.
    void aStoppedSplitJobGoesOnInThePartItStoppedIn() {
        Scene scene;
        for (int i = 1; i <= 2001; ++i) {
            app::Items().Append({"n" + std::to_string(i), "1", "addr", std::to_string(i)});
        }
        scene.gateway.hangId = 1500;
        gui::MessageBox::setAnswers({true});  // split
        Button(scene.page, "开始")->click();
        QCOMPARE(gui::MessageBox::takeAsked().size(), 1);
        // The second package has every row but the hanging one.
        QTRY_VERIFY_WITH_TIMEOUT(scene.log().contains(QStringLiteral("第 2/3 个数据包：")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(scene.controller->job().State().Succeeded(), 999, 30000);
        Button(scene.page, "停止按钮")->click();
        VerifyIdle(scene.page);
        const QByteArray first = scene.scope.readFile("out_1.csv");
        QCOMPARE(first.count("\r\n"), 1003);
        QVERIFY(!QFile::exists(scene.scope.path("out_2.csv")));
        QVERIFY(QFile::exists(scene.scope.path("out_2.csv.part")));
        const int fetchesBefore = scene.gateway.fetches.load();

        scene.gateway.hangId = 0;
        gui::MessageBox::setAnswers({true, true});  // split, then go on
        Button(scene.page, "开始")->click();
        const QList<gui::MessageBox::Shown> asked = gui::MessageBox::takeAsked();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[1].text, QStringLiteral("上次的采集没有完成，是否继续？"));
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 30000);
        // Row 1500 of part 2 and the one row of part 3.
        QCOMPARE(scene.gateway.fetches.load() - fetchesBefore, 2);
        QCOMPARE(scene.scope.readFile("out_1.csv"), first);
        QCOMPARE(scene.scope.readFile("out_2.csv").count("\r\n"), 1003);
        QCOMPARE(scene.scope.readFile("out_3.csv").count("\r\n"), 4);
        QCOMPARE(scene.page->progressBar()->text(), QStringLiteral("2001/2001"));
        SummaryWindow* summary = scene.controller->summaryWindow();
        QCOMPARE(Text(summary, "透明标签2"), QStringLiteral("成功下载： 2001"));
        QCOMPARE(Text(summary, "数据包列表").split(QLatin1Char('\n')).size(), 3);
        QTRY_VERIFY(Button(scene.page, "开始")->isEnabled());
        summary->close();
    }

    // A continued job's bar and counts start from the records the stopped
    // run left, as the command line's progress does.
    void continuedJobCountsTheRecordsItResumes() {
        Scene scene;
        scene.addRows({"1", "2", "3"});
        scene.gateway.hangId = 3;
        Button(scene.page, "开始")->click();
        QTRY_COMPARE_WITH_TIMEOUT(scene.controller->job().State().Succeeded(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(scene.gateway.fetches.load(), 3, 5000);
        Button(scene.page, "停止按钮")->click();
        VerifyIdle(scene.page);

        // Row 3 hangs again, so the continued job is seen before it ends.
        gui::MessageBox::setAnswers({true});
        Button(scene.page, "开始")->click();
        QCOMPARE(gui::MessageBox::takeAsked().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(scene.page->progressBar()->text(), QStringLiteral("2/3"), 2000);
        QCOMPARE(scene.page->progressCounts()->text(), QStringLiteral("成功 2 / 失败 0"));
        scene.gateway.hangId = 0;
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        QCOMPARE(scene.page->progressBar()->text(), QStringLiteral("3/3"));
        QCOMPARE(Text(scene.controller->summaryWindow(), "透明标签2"),
                 QStringLiteral("成功下载： 3"));
        scene.controller->summaryWindow()->close();
    }

    // The save folder is remembered in options.ini, read for the default
    // path and used by the list and package dialogs.
    void lastSaveFolderIsRemembered() {
        Scene scene;
        QDir(scene.scope.path()).mkdir(QStringLiteral("包"));
        const QString chosen = scene.scope.path(QStringLiteral("包/店.csv"));
        gui::FileDialog::setNextFileName(chosen);
        scene.page->changeSavePath();
        QCOMPARE(app::LoadSaveFolder(app::OptionsFilePath()),
                 gui::ToPath(scene.scope.path(QStringLiteral("包"))));
        QCOMPARE(app::DefaultSaveFolder(gui::UsualSaveFolder()),
                 gui::ToPath(scene.scope.path(QStringLiteral("包"))));
        gui::FileDialog::setNextFileName(QString());
        scene.page->importList();
        QCOMPARE(gui::FileDialog::lastFolder(), scene.scope.path(QStringLiteral("包")));
        scene.addRows({"1"});
        gui::FileDialog::setNextFileName(QString());
        scene.page->exportList();
        QCOMPARE(gui::FileDialog::lastFolder(), scene.scope.path(QStringLiteral("包")));
        // The other keys of SAVE stay as they were.
        QVERIFY(platform::WriteProfileString(app::OptionsFilePath(), "SAVE", "type", "4"));
        QVERIFY(app::StoreSaveFolder(app::OptionsFilePath(), gui::ToPath(scene.scope.path())));
        QCOMPARE(platform::ReadProfileString(app::OptionsFilePath(), "SAVE", "type"),
                 std::string("4"));
        // A folder that is gone falls back to "Velmora数据包" in the
        // documents folder, made when missing.
        QVERIFY(app::StoreSaveFolder(app::OptionsFilePath(),
                                     gui::ToPath(scene.scope.path(QStringLiteral("gone")))));
        const QString documents = scene.scope.path(QStringLiteral("Documents/Velmora数据包"));
        QVERIFY(QDir(documents).removeRecursively());
        QCOMPARE(app::DefaultSaveFolder(gui::UsualSaveFolder()), gui::ToPath(documents));
        QVERIFY(QFileInfo(documents).isDir());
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

        // Price adjustment with a percentage that is no number would make
        // every price 0: the job does not start, the message names the setting.
        app::State().SetSavePath(gui::ToPath(scene.scope.path("out.csv")));
        app::Settings settings = app::CurrentSettings().Get();
        settings.adjustPrice = true;
        for (const char* percent : {"", "abc", "0"}) {
            settings.price = percent;
            app::CurrentSettings().Set(settings);
            Button(scene.page, "开始")->click();
            const auto refused = gui::MessageBox::takeShown();
            QCOMPARE(refused.size(), 1);
            QVERIFY2(refused[0].text.contains(QStringLiteral("价格调整")), percent);
            VerifyIdle(scene.page);
        }
        QVERIFY(!QFile::exists(scene.scope.path("out.csv")));
        settings.adjustPrice = false;
        settings.price = "100";
        app::CurrentSettings().Set(settings);
    }

    // A save on the settings page during a job is for the next job: the
    // running one writes every record in the layout and with the title
    // replacement it started with, and the message says so.
    void settingsSavedDuringAJobApplyToTheNextJob() {
        Scene scene;
        gui::SettingsPage* settings = scene.window.settingsPage();
        scene.addRows({"1", "2", "3"});
        scene.gateway.hangId = 3;
        Button(scene.page, "开始")->click();
        QTRY_COMPARE_WITH_TIMEOUT(scene.controller->job().State().Succeeded(), 2, 5000);
        settings->findChild<QLineEdit*>(QStringLiteral("价格1"))->setText(QStringLiteral("T"));
        settings->findChild<QLineEdit*>(QStringLiteral("价格11"))->setText(QStringLiteral("X"));
        settings->findChild<QRadioButton*>(QStringLiteral("单选框1"))->setChecked(true);
        settings->findChild<QComboBox*>(QStringLiteral("组合框1"))->setCurrentIndex(2);
        settings->findChild<QPushButton*>(QStringLiteral("按钮4"))->click();
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("已经保存！本次采集仍按开始时的配置进行"));
        QCOMPARE(app::State().packageFormat.load(), 4);
        scene.gateway.hangId = 0;
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        scene.controller->summaryWindow()->close();
        const QByteArray package = scene.scope.readFile("out.csv");
        QVERIFY(package.startsWith(QByteArray::fromStdString(copyjob::PackageHeader(5))));
        QCOMPARE(package.count("\r\n"), 6);
        for (const char* title : {"T1", "T2", "T3"}) QVERIFY2(package.contains(title), title);
        QVERIFY(!package.contains("X3"));

        // Idle again: the save says nothing more, the next job takes them.
        QTRY_VERIFY(Button(scene.page, "开始")->isEnabled());
        settings->findChild<QPushButton*>(QStringLiteral("按钮4"))->click();
        QCOMPARE(gui::MessageBox::takeShown().value(0).text, QStringLiteral("已经保存！"));
        const QPointer<SummaryWindow> first = scene.controller->summaryWindow();
        Button(scene.page, "开始")->click();
        QVERIFY(!Button(scene.page, "开始")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != first, 5000);
        scene.controller->summaryWindow()->close();
        const QByteArray next = scene.scope.readFile(
            gui::FromPath(scene.controller->job().SavePath()).section('/', -1));
        QVERIFY(next.startsWith(QByteArray::fromStdString(copyjob::PackageHeader(4))));
        QVERIFY(next.contains("X3"));
        app::CurrentSettings().Set(app::Settings{});
    }

    // The picture folder is named after the package file the job writes,
    // also when its path was typed or pasted into the box.
    void pictureFolderFollowsATypedOrPastedPath() {
        Scene scene;
        scene.addRows({"1"});
        QLineEdit* box = scene.page->savePathBox();
        auto runJob = [&] {
            // The summary comes before the controller is idle again.
            QTRY_VERIFY(Button(scene.page, "开始")->isEnabled());
            const QPointer<SummaryWindow> before = scene.controller->summaryWindow();
            Button(scene.page, "开始")->click();
            QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != before, 5000);
            scene.controller->summaryWindow()->close();
        };
        box->selectAll();
        QTest::keyClicks(box, scene.scope.path("typed.csv"));
        runJob();
        QVERIFY(QFileInfo(scene.scope.path("typed")).isDir());
        QVERIFY(QFile::exists(scene.scope.path("typed.csv")));

        QGuiApplication::clipboard()->setText(scene.scope.path("pasted.x.csv"));
        box->selectAll();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box->text(), scene.scope.path("pasted.x.csv"));
        runJob();
        QVERIFY(QFileInfo(scene.scope.path("pasted")).isDir());
        QVERIFY(!QFileInfo(scene.scope.path("out")).exists());

        // A typed name without a "." names no folder: refused.
        QTRY_VERIFY(Button(scene.page, "开始")->isEnabled());
        box->selectAll();
        QTest::keyClicks(box, scene.scope.path("nodot"));
        Button(scene.page, "开始")->click();
        QCOMPARE(gui::MessageBox::takeShown().value(0).text,
                 QStringLiteral("请检查保存的文件名是否正确！"));
        QVERIFY(!QFile::exists(scene.scope.path("nodot")));
    }

    // A message box runs a nested event loop inside a batch of updates; what
    // workers hand over meanwhile still reaches the window, in order.
    void updatesDuringANestedEventLoopAreNotLost() {
        Scene scene;
        std::atomic<bool> inside{false};
        std::thread worker([&] {
            scene.host.RunOnFrontEnd([&] {
                inside = true;
                QEventLoop nested;
                QTimer::singleShot(300, &nested, &QEventLoop::quit);
                nested.exec();
            });
            while (!inside.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (int i = 0; i < 20; ++i) {
                scene.host.Log("line " + std::to_string(i) + "\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(inside.load(), 2000);
        worker.join();
        QTRY_VERIFY_WITH_TIMEOUT(scene.log().contains(QStringLiteral("line 19")), 2000);
        for (int i = 1; i < 20; ++i) {
            QVERIFY(scene.log().indexOf(QStringLiteral("line %1\n").arg(i - 1)) <
                    scene.log().indexOf(QStringLiteral("line %1\n").arg(i)));
        }
    }

    // The job ran, but the package could not be written: the summary says so
    // with the path and the reason, never "复制已经完成".
    void unwrittenPackageIsNoSuccess() {
        Scene scene;
        // A folder in the package file's place: the draft is written, its
        // rename at the end is refused.
        const QString path = scene.scope.path("taken/out.csv");
        QVERIFY(QDir().mkpath(path));
        app::State().SetSavePath(gui::ToPath(path));
        gui::MessageBox::setAnswers({true});  // "文件已存在，是否覆盖？"
        scene.addRows({"1", "2"});
        Button(scene.page, "开始")->click();
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        SummaryWindow* summary = scene.controller->summaryWindow();
        QVERIFY(!Text(summary, "透明标签1").contains(QStringLiteral("复制已经完成")));
        QVERIFY(Text(summary, "透明标签1").contains(QStringLiteral("数据包没有写成")));
        QVERIFY(!summary->windowTitle().contains(QStringLiteral("完成")));
        const QString failure = Text(summary, "写文件失败");
        QVERIFY2(failure.contains(path), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("这个位置是一个文件夹")), qPrintable(failure));
        QCOMPARE(Text(summary, "透明标签2"), QStringLiteral("成功下载： 2"));
        // Inside the screen's work area, whatever the main window does.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QVERIFY(screen->availableGeometry().contains(summary->geometry()));
        }
        // Nothing was written, so nothing was checked.
        QVERIFY(!summary->findChild<QLabel*>(QStringLiteral("上传检查"))->isVisible());
        QTRY_VERIFY(scene.log().contains(QStringLiteral(" 文件写失败！")));
        QVERIFY(!scene.log().contains(QStringLiteral(" 文件写成功！")));
        QTRY_VERIFY(Button(scene.page, "开始")->isEnabled());
        VerifyIdle(scene.page);
        summary->close();
    }

    // The disk fills up part-way (here a file size limit): the job stops
    // at once, the earlier package stays, and the summary says why.
    void aFullDiskStopsTheJobAndTheSummarySaysWhy() {
        Scene scene;
        scene.scope.writeFile("out.csv", "earlier package");
        for (int i = 1; i <= 40; ++i) {
            app::Items().Append({"name", "1", "addr", std::to_string(i)});
        }
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = copyjob::PackageHeader(5).size() + 2000;
        ::setrlimit(RLIMIT_FSIZE, &small);
        Button(scene.page, "开始")->click();
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        SummaryWindow* summary = scene.controller->summaryWindow();
        QVERIFY(Text(summary, "透明标签1").contains(QStringLiteral("数据包没有写成")));
        const QString failure = Text(summary, "写文件失败");
        QVERIFY2(failure.contains(QStringLiteral("文件太大，超过了系统允许的大小")), qPrintable(failure));
        QVERIFY(scene.controller->job().State().Succeeded() < 40);
        QCOMPARE(scene.scope.readFile("out.csv"), QByteArray("earlier package"));
        QVERIFY(QFileInfo::exists(scene.scope.path("out.csv.journal")));
        QVERIFY2(scene.log().contains(QStringLiteral("文件太大，超过了系统允许的大小")), qPrintable(scene.log()));
        QVERIFY(!scene.log().contains(QStringLiteral(" 文件写成功！")));
        // One local write failure, one line.
        QCOMPARE(scene.log().count(QStringLiteral(" 文件写失败！")), 1);
        QTRY_VERIFY(Button(scene.page, "开始")->isEnabled());
        summary->close();
    }

    void summaryShowsTheUploadCheckAndItsFindings() {
        Scene scene;
        scene.addRows({"1", "2"});
        // The fake items have a title only: no description, price or quantity.
        Button(scene.page, "开始")->click();
        QTRY_VERIFY_WITH_TIMEOUT(scene.controller->summaryWindow() != nullptr, 5000);
        SummaryWindow* summary = scene.controller->summaryWindow();
        QLabel* check = summary->findChild<QLabel*>(QStringLiteral("上传检查"));
        QVERIFY(check->isVisible());
        QCOMPARE(check->text(), QStringLiteral("上传检查：2 个宝贝有问题"));
        QVERIFY(check->geometry().bottom() < summary->height());
        auto* view = summary->findChild<QPushButton*>(QStringLiteral("查看"));
        QVERIFY(view->isEnabled());
        view->click();
        // The package item by item, and from there the findings as a table.
        gui::PackageViewWindow* package = scene.controller->packageViewWindow();
        QVERIFY(package != nullptr);
        QTRY_VERIFY(package->loaded());
        QCOMPARE(package->model()->rowCount(), 2);
        package->findChild<QPushButton*>(QStringLiteral("问题列表…"))->click();
        gui::CheckFindingsWindow* findings = package->findingsWindow();
        QVERIFY(findings != nullptr);
        QTableWidget* table = findings->table();
        QCOMPARE(table->columnCount(), 3);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("宝贝"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("问题"));
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("值"));
        QCOMPARE(table->rowCount(), 6);  // three findings for each item
        QVERIFY(table->item(0, 0)->text().startsWith(QStringLiteral("第1个宝贝（")));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("描述不足6个字符"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("0个字符"));

        // Saved through the file dialog, as a spreadsheet opens it.
        const QString csv = scene.scope.path("findings.csv");
        gui::FileDialog::setNextFileName(csv);
        findings->findChild<QPushButton*>(QStringLiteral("保存为CSV"))->click();
        const QByteArray bytes = scene.scope.readFile("findings.csv");
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" + QStringLiteral("宝贝,问题,值\r\n").toUtf8()));
        QCOMPARE(bytes.count("\r\n"), 7);
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
        // Cancelled: nothing; a file that cannot be written: the seller is told.
        gui::FileDialog::setNextFileName(QString());
        QVERIFY(!findings->saveCsv());
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
        gui::FileDialog::setNextFileName(scene.scope.path("missing/findings.csv"));
        QVERIFY(!findings->saveCsv());
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.contains(QStringLiteral("没有保存")));
        findings->close();
        package->close();
        summary->close();
    }
};

QTEST_MAIN(CopyJobTest)
#include "CopyJobTest.moc"
