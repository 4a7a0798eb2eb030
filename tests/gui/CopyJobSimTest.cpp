#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "GuiTestSupport.h"
#include "SimProgram.h"
#include "app/Endpoints.h"
#include "gui/CollectPage.h"
#include "gui/CopyJobController.h"
#include "gui/Dialogs.h"
#include "gui/GuiHost.h"
#include "gui/MainWindow.h"
#include "gui/SummaryWindow.h"
#include "openplatform/Gateway.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "sim/Simulator.h"

using namespace velmora;

namespace {

// The program pointed at the simulator, layout 5, with three of its items
// listed for a package "pkg.csv" in the test's folder.
void ListThreeItemsOf(const sim::Simulator& simulator, ProgramScope& scope) {
    PointProgramAt(simulator);
    app::State().packageFormat = 5;
    app::State().picFailMode = 3;
    app::State().SetSavePath(gui::ToPath(scope.path("pkg.csv")));
    const auto& ids = simulator.GetCatalog().shops.at(0).itemIds;
    for (int i = 0; i < 3; ++i) app::Items().Append({"n", "1", "a", ids.at(i)});
}

// The window against an in-process simulator, with three of its items
// listed once Start succeeded; the program's host and services are as before
// when it ends.
struct SimWindow {
    ProgramScope scope;
    sim::Simulator simulator;
    gui::MainWindow window;
    gui::GuiHost host{&window};
    std::string error;

    explicit SimWindow(sim::SimOptions options = {}) : simulator(std::move(options)) {}
    ~SimWindow() {
        platform::SetHost(nullptr);
        app::State().SetServices(app::DefaultEndpoints());
    }
    bool Start() {
        if (!simulator.Start(error)) return false;
        platform::SetHost(&host);
        ListThreeItemsOf(simulator, scope);
        return true;
    }
    QPushButton* StartButton() {
        return window.collectPage()->findChild<QPushButton*>(QStringLiteral("开始"));
    }
    // "生成数据包" until the summary shows; its "成功下载" line, "" when none came.
    QString RunJob() {
        gui::CopyJobController controller(window.collectPage());
        StartButton()->click();
        if (!QTest::qWaitFor([&] { return controller.summaryWindow() != nullptr; }, 10000)) {
            return {};
        }
        const QString text =
            controller.summaryWindow()->findChild<QLabel*>(QStringLiteral("透明标签2"))->text();
        controller.summaryWindow()->close();
        return text;
    }
};

}  // namespace

// "生成数据包" in the window against an in-process velmora-sim, through the
// program's own network pieces and answer reader.
class CopyJobSimTest : public QObject {
    Q_OBJECT

private slots:
    void wholeJobFromTheWindow() {
        SimWindow w;
        QVERIFY2(w.Start(), w.error.c_str());
        QCOMPARE(w.RunJob(), QStringLiteral("成功下载： 3"));
        ProgramScope& scope = w.scope;

        const QByteArray package = scope.readFile("pkg.csv");
        QCOMPARE(package.count("\r\n"), 6);  // three header lines, three records
        const QStringList pictures =
            QDir(scope.path("pkg")).entryList({QStringLiteral("*.tbi")}, QDir::Files);
        QVERIFY(!pictures.isEmpty());
    }

    // A package in a folder whose name GBK may lack: the package, its
    // picture folder and its failed list keep the name; the log names them
    // in GBK, "?" for what GBK lacks.
    void packagePathsKeepTheirNames_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"ö", "한", "😀", "淺表", "a b"}) {
            QTest::newRow(name) << QString::fromUtf8(name);
        }
    }

    void packagePathsKeepTheirNames() {
        QFETCH(QString, name);
        SimWindow w;
        QVERIFY2(w.Start(), w.error.c_str());
        app::Items().Append({"gone", "1", "a", "999999999"});  // no such item: it fails
        const QString folder = w.scope.path(QStringLiteral("d") + name);
        QVERIFY(QDir().mkpath(folder));
        const QString package = folder + QStringLiteral("/pkg") + name + QStringLiteral(".csv");
        w.window.collectPage()->setSavePath(package);
        QCOMPARE(w.RunJob(), QStringLiteral("成功下载： 3"));

        QFile written(package);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll().count("\r\n"), 6);
        QVERIFY(!QDir(folder + QStringLiteral("/pkg") + name)
                     .entryList({QStringLiteral("*.tbi")}, QDir::Files)
                     .isEmpty());
        const QString failedList = folder + QStringLiteral("/pkg") + name + QStringLiteral("_失败.txt");
        QVERIFY(QFile::exists(failedList));
        // The log is GBK text: what GBK lacks shows as "?".
        auto shown = [](const QString& path) {
            return gui::FromGbk(platform::ShownPath(gui::ToPath(path)));
        };
        const QString log = w.window.collectPage()->fullLog();
        QVERIFY2(log.contains(QStringLiteral(" 文件写成功！") + shown(package)), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("  失败宝贝列表： ") + shown(failedList)));
        QCOMPARE(shown(package) == package, name == QStringLiteral("淺表") || name == QStringLiteral("a b"));
    }

    // A job that copied nothing leaves the package already there as it was
    // and says so in its summary; one whose folder cannot be made does not
    // start, and a message names the folder and the reason.
    void failuresTheWindowTells() {
        SimWindow w;
        QVERIFY2(w.Start(), w.error.c_str());
        w.scope.writeFile(QStringLiteral("pkg.csv"), "earlier package");
        openplatform::SetGatewayHost("127.0.0.1:1");  // nobody listens
        gui::MessageBox::setAnswers({true});          // "文件已存在，是否覆盖？"
        {
            gui::CopyJobController controller(w.window.collectPage());
            w.StartButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(controller.summaryWindow() != nullptr, 10000);
            gui::SummaryWindow* summary = controller.summaryWindow();
            QCOMPARE(summary->windowTitle(), QStringLiteral("没有复制到宝贝"));
            QCOMPARE(summary->findChild<QLabel*>(QStringLiteral("透明标签1"))->text(),
                     QStringLiteral("最常见原因：连接被拒绝 127.0.0.1:1（3 个）"));
            QCOMPARE(summary->findChild<QLabel*>(QStringLiteral("透明标签3"))->text(),
                     QStringLiteral("下载失败： 3"));
            summary->close();
        }
        QCOMPARE(w.scope.readFile(QStringLiteral("pkg.csv")), QByteArray("earlier package"));
        QVERIFY(!QFile::exists(w.scope.path(QStringLiteral("pkg.csv.part"))));
        gui::MessageBox::takeAsked();

        w.scope.writeFile(QStringLiteral("plain"), "a file, not a folder");
        const QString blocked = w.scope.path(QStringLiteral("plain/sub/pkg.csv"));
        w.window.collectPage()->setSavePath(blocked);
        gui::MessageBox::takeShown();
        openplatform::SetGatewayHost(w.simulator.GatewayHost());
        {
            gui::CopyJobController controller(w.window.collectPage());
            w.StartButton()->click();
            QList<gui::MessageBox::Shown> shown;
            QTRY_VERIFY_WITH_TIMEOUT((shown += gui::MessageBox::takeShown(), !shown.isEmpty()),
                                     3000);
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].text.startsWith(QStringLiteral("无法创建文件夹：") +
                                              w.scope.path(QStringLiteral("plain/sub")) +
                                              QStringLiteral("\n原因：")),
                     qPrintable(shown[0].text));
            QVERIFY(controller.summaryWindow() == nullptr);
            QVERIFY(w.StartButton()->isEnabled());
        }
        for (const sim::LoggedRequest& r : w.simulator.Requests()) {
            QVERIFY2(!r.target.starts_with("/router/rest"), r.target.c_str());
        }
    }

    // The gateway's call limit shows on the bar while the job waits it out;
    // keys it refuses end the job, and the summary says why.
    void gatewayErrorsInTheWindow() {
        struct Case {
            const char* rule;
            bool waits;
            const char* reason;  // of the summary; none when the job finishes
        };
        const Case cases[] = {{"ban:seconds=1,times=1", true, nullptr},
                              {"badkey:code=29", false, "预定信息被接口拒绝"}};
        for (const Case& c : cases) {
            sim::SimOptions options;
            options.faults = {c.rule};
            SimWindow w(options);
            QVERIFY2(w.Start(), w.error.c_str());
            {
                gui::CopyJobController controller(w.window.collectPage());
                copyjob::JobSeams seams = copyjob::ProgramSeams();
                seams.restMargin = std::chrono::milliseconds(0);
                controller.setSeams(seams);
                QProgressBar* bar = w.window.collectPage()->progressBar();
                QPushButton* start = w.StartButton();
                start->click();
                if (c.waits) {
                    QTRY_VERIFY_WITH_TIMEOUT(
                        bar->format().startsWith(QStringLiteral("接口调用受限，等待 1 秒")), 3000);
                }
                QTRY_VERIFY_WITH_TIMEOUT(controller.summaryWindow() != nullptr, 10000);
                const QString text = controller.summaryWindow()
                                         ->findChild<QLabel*>(QStringLiteral("透明标签2"))
                                         ->text();
                QCOMPARE(text, c.reason ? QStringLiteral("成功下载： 0")
                                        : QStringLiteral("成功下载： 3"));
                if (c.reason) {
                    bool named = false;
                    for (QLabel* label : controller.summaryWindow()->findChildren<QLabel*>())
                        named = named || label->text().contains(QString::fromUtf8(c.reason));
                    QVERIFY(named);
                    QVERIFY(start->isEnabled());
                    QCOMPARE(bar->format(), QStringLiteral("已停止 %v/%m"));
                    // The bar agrees with the summary: every item failed.
                    QCOMPARE(w.window.collectPage()->progressCounts()->text(),
                             QStringLiteral("成功 0 / 失败 3"));
                    // Restarting changes nothing: the way on is another key.
                    QSignalSpy asked(&controller,
                                     &gui::CopyJobController::connectionSettingsRequested);
                    auto* connection = controller.summaryWindow()->findChild<QPushButton*>(
                        QStringLiteral("连接设置"));
                    QVERIFY(connection && connection->isVisibleTo(controller.summaryWindow()));
                    connection->click();
                    QCOMPARE(asked.count(), 1);
                }
                controller.summaryWindow()->close();
            }
        }
    }
};

QTEST_MAIN(CopyJobSimTest)
#include "CopyJobSimTest.moc"
