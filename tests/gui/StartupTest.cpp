#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <thread>

#include "GuiTestSupport.h"
#include "gui/CollectPage.h"
#include "gui/GuiHost.h"
#include "gui/MainWindow.h"
#include "gui/NavBar.h"
#include "gui/SplashWindow.h"
#include "gui/StartSequence.h"
#include "platform/Clock.h"

using namespace velmora;
using velmora::gui::MainWindow;

class StartupTest : public QObject {
    Q_OBJECT

private:
    static gui::StartOptions Options(app::CredentialList credentials, std::string* askedBase) {
        gui::StartOptions options;
        options.loadCredentials = [credentials, askedBase](const std::string& base) {
            if (askedBase) *askedBase = base;
            app::CredentialLoad load;
            load.credentials = credentials;
            if (credentials.empty()) load.failure = app::CredentialFailure::NoCredentials;
            return load;
        };
        options.splashPauseMs = 0;
        options.restrictToFirstProcessor = false;
        return options;
    }

private slots:
    void cleanup() { platform::Clock::Release(); }

    void emptyCredentialListEndsWithMessage() {
        ProgramScope scope;
        MainWindow w;
        gui::SplashWindow splash;
        QVERIFY(!gui::RunStartSequence(w, splash, Options({}, nullptr)));
        QCOMPARE(splash.status(), QStringLiteral("预定信息 加载失败，请重新启动--"));
        QCOMPARE(splash.progress(), 65);
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("预定信息 加载失败，请重新启动--"));
        QCOMPARE(shown[0].title, QStringLiteral("提示"));
        QVERIFY(!w.isVisible());
        QVERIFY(w.trayIcon() == nullptr);
    }

    void successfulStartShowsTheWindow() {
        ProgramScope scope;
        scope.writeFile("options/options.ini",
                        "[SAVE]\r\ntype=4\r\n[SERVER]\r\nservice=http://127.0.0.1:1/svc\r\n");
        platform::Clock::Pin({2013, 12, 4, 16, 0, 0, 0});
        MainWindow::setTrayAvailableOverride(1);
        MainWindow w;
        gui::SplashWindow splash;
        std::string askedBase;
        QVERIFY(gui::RunStartSequence(w, splash, Options({{"k", "s"}}, &askedBase)));
        QCOMPARE(askedBase, std::string("http://127.0.0.1:1/svc"));
        QCOMPARE(app::State().Credentials().size(), std::size_t(1));
        QCOMPARE(splash.progress(), 100);
        QVERIFY(!splash.isVisible());
        QVERIFY(w.isVisible());
        QCOMPARE(w.height(), 618);
        QCOMPARE(w.bannerName(), QStringLiteral("banner_start"));
        QCOMPARE(w.navBar()->count(), 7);
        QVERIFY(!w.pages()->tabBar()->isVisible());
        QCOMPARE(w.pages()->currentIndex(), 0);
        QVERIFY(w.trayIcon() != nullptr);
        const QString expected = scope.path("csv1386144000.csv");
        QCOMPARE(w.collectPage()->savePathBox()->text(), expected);
        QCOMPARE(gui::FromGbk(app::State().SaveDir()), QDir(scope.path()).absolutePath() + "/");
        QCOMPARE(app::State().SaveBaseName(), std::string("csv1386144000"));
        QVERIFY(w.findChild<QRadioButton*>(QStringLiteral("单选框1"))->isChecked());
        QCOMPARE(app::State().packageFormat.load(), 4);
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
        MainWindow::setTrayAvailableOverride(-1);
    }

    void hostCarriesWorkerCallsToTheGuiThread() {
        ProgramScope scope;
        MainWindow w;
        gui::GuiHost host(&w);
        std::thread worker([&] {
            host.Log(platform::Gbk("2013年12月4日  开始采集\r\n"));
            host.AppendRow(platform::Gbk("宝贝"), "9.9", "https://item.taobao.com/item.htm?id=7",
                           "7");
            host.ShowMessage(platform::Gbk("完成"), platform::Gbk("提示"));
        });
        worker.join();
        // Nothing happens on the worker: all three wait for the GUI thread.
        QCOMPARE(app::Items().Count(), 0);
        auto* log = w.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"));
        QTRY_COMPARE_WITH_TIMEOUT(app::Items().Count(), 1, 2000);
        QCOMPARE(log->toPlainText(), QStringLiteral("2013年12月4日  开始采集\n"));
        QCOMPARE(app::Items().Cell(0, app::kName), platform::Gbk("宝贝"));
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("完成"));
    }

    void hostPumpsPendingEventsOnTheGuiThread() {
        ProgramScope scope;
        MainWindow w;
        gui::GuiHost host(&w);
        for (int i = 0; i < 100 && host.PumpEvents(); ++i) {
        }
        bool ran = false;
        QMetaObject::invokeMethod(
            &w, [&] { ran = true; }, Qt::QueuedConnection);
        QVERIFY(host.PumpEvents());
        QVERIFY(ran);
        bool pumpedOnWorker = true;
        std::thread worker([&] { pumpedOnWorker = host.PumpEvents(); });
        worker.join();
        QVERIFY(!pumpedOnWorker);
    }
};

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
