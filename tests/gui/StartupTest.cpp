#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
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
#include "gui/Translations.h"
#include "platform/Clock.h"

using namespace velmora;
using velmora::gui::MainWindow;

class StartupTest : public QObject {
    Q_OBJECT

private:
    static gui::StartOptions Options(app::CredentialList credentials, std::string* askedBase,
                                     app::CredentialFailure failure = {}) {
        gui::StartOptions options;
        options.loadCredentials = [credentials, askedBase, failure](const std::string& base) {
            if (askedBase) *askedBase = base;
            app::CredentialLoad load;
            load.credentials = credentials;
            load.failure = failure;
            load.address = base + "/appjiami3.xml";
            return load;
        };
        options.splashPauseMs = 0;
        options.restrictToFirstProcessor = false;
        return options;
    }

private slots:
    void cleanup() { platform::Clock::Release(); }

    void emptyCredentialListEndsWithMessage_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("cause");
        using F = app::CredentialFailure;
        QTest::newRow("refused") << int(F::Refused) << QStringLiteral("连接被拒绝");
        QTest::newRow("time-out") << int(F::TimedOut) << QStringLiteral("连接超时");
        QTest::newRow("certificate") << int(F::Certificate)
                                     << QStringLiteral("证书验证失败，服务的证书不受信任");
        QTest::newRow("not xml") << int(F::NotXml) << QStringLiteral("不是 XML 文档");
        QTest::newRow("no credentials") << int(F::NoCredentials)
                                        << QStringLiteral("文档中没有凭据");
    }

    void emptyCredentialListEndsWithMessage() {
        QFETCH(int, failure);
        QFETCH(QString, cause);
        ProgramScope scope;
        scope.writeFile("options/options.ini", "[SERVER]\r\nservice=http://127.0.0.1:9/svc\r\n");
        MainWindow w;
        gui::SplashWindow splash;
        QVERIFY(!gui::RunStartSequence(
            w, splash, Options({}, nullptr, app::CredentialFailure(failure))));
        QCOMPARE(splash.status(), QStringLiteral("预定信息 加载失败，请重新启动--"));
        QCOMPARE(splash.progress(), 65);
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        // The message names where the program looked and what went wrong.
        QCOMPARE(shown[0].text,
                 QStringLiteral("预定信息 加载失败，请重新启动--\n\n"
                                "服务地址：http://127.0.0.1:9/svc/appjiami3.xml\n原因：") +
                     gui::FromGbk(app::CredentialFailureText(
                         {{}, app::CredentialFailure(failure), "", 0, ""})));
        QVERIFY(shown[0].text.contains(cause));
        QCOMPARE(shown[0].title, QStringLiteral("提示"));
        QVERIFY(!w.isVisible());
        QVERIFY(w.trayIcon() == nullptr);
    }

    void qtTextsAreChinese() {
        // Whatever the system's locale, Qt's own buttons speak Chinese.
        QVERIFY(gui::InstallChineseQtTexts(*QCoreApplication::instance()));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QLineEdit edit;
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        for (QAction* a : menu->actions()) items << a->text();
        QVERIFY2(items.join(' ').contains(QStringLiteral("复制")), qPrintable(items.join(' ')));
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
        QTRY_COMPARE_WITH_TIMEOUT(app::Items().Count(), 1, 2000);
        QCOMPARE(w.collectPage()->shownLog(), QStringLiteral("2013年12月4日  开始采集\n"));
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
