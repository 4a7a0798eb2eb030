/*
 * Tests the program's start-up through Qt Test by driving gui::RunStartSequence with StartOptions
 * whose credential loader and set-up window callback are lambdas, so each test scripts the
 * window's buttons and then checks the splash, the global app::State and the files written under a
 * ProgramScope. The start tests take their base options from Options, and cleanup releases any
 * pinned clock after each test. Other tests cover gui::ChangeConnection on a running window,
 * Chinese Qt texts, handing a second start over to the first through SingleInstance, and GuiHost
 * carrying worker calls to the GUI thread. Each test that overrides tray availability sets the
 * override back to -1 before it ends.
 */
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QAbstractProxyModel>
#include <QLabel>
#include <signal.h>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <thread>

#include "GuiTestSupport.h"
#include "PackageFixture.h"
#include "gui/CollectPage.h"
#include "gui/GuiHost.h"
#include "gui/MainWindow.h"
#include "gui/NavBar.h"
#include "gui/OfflineTrial.h"
#include "gui/PackageViewModel.h"
#include "gui/PackageViewWindow.h"
#include "gui/SetupWindow.h"
#include "gui/SingleInstance.h"
#include "gui/ConnectionSetup.h"
#include "gui/SplashWindow.h"
#include "gui/StartSequence.h"
#include "gui/Translations.h"
#include "app/FirstStart.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/Host.h"

using namespace velmora;
using velmora::gui::MainWindow;

// Qt Test runs each private slot as a test case, and a slot ending in _data supplies the rows for
// the slot of the same name.
class StartupTest : public QObject {
    Q_OBJECT

private:
    // Builds options whose loader never touches the network: it returns the given credentials and
    // failure and reports the address as base plus "/appjiami3.xml", which is the address the
    // set-up window's cause text is compared against. When askedBase is non-null it receives the
    // base the sequence asked for, so that pointer must outlive the start.
    static gui::StartOptions Options(app::CredentialList credentials, std::string* askedBase,
                                     app::CredentialFailure failure = {}) {
        gui::StartOptions options;
        // Captures by value so the returned options stay usable after Options returns; only
        // askedBase is shared with the caller.
        options.loadCredentials = [credentials, askedBase, failure](const std::string& base) {
            if (askedBase) *askedBase = base;
            app::CredentialLoad load;
            load.credentials = credentials;
            load.failure = failure;
            load.address = base + "/appjiami3.xml";
            return load;
        };
        // No splash pause, so a start in a test does not wait for it.
        options.splashPauseMs = 0;
        options.restrictToFirstProcessor = false;
        return options;
    }

private slots:
    // Undoes the Clock::Pin in successfulStartShowsTheWindow, so a pinned time never carries into
    // the next test.
    void cleanup() { platform::Clock::Release(); }

    // The set-up window offered in place of the old final message: it shows
    // the cause, and "退出" ends the start.
    void failedLoadOffersTheSetupWindow_data() {
        // The failure is carried as an int and cast back to app::CredentialFailure in the test.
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

    void failedLoadOffersTheSetupWindow() {
        QFETCH(int, failure);
        QFETCH(QString, cause);
        ProgramScope scope;
        // The loader is faked, so nothing contacts port 9; the address only has to reappear in the
        // cause text and in the service box.
        scope.writeFile("options/options.ini", "[SERVER]\r\nservice=http://127.0.0.1:9/svc\r\n");
        MainWindow w;
        gui::SplashWindow splash;
        gui::StartOptions options = Options({}, nullptr, app::CredentialFailure(failure));
        QStringList causes;
        QString offered;
        // Runs each time the set-up window is shown. "退出" ends the start, so one showing is
        // expected, and causes.size() checks exactly that.
        options.showSetup = [&](gui::SetupWindow& setup) {
            causes << setup.causeLabel()->text();
            offered = setup.serviceBox()->text();
            QCOMPARE(setup.windowTitle(), QStringLiteral("连接设置"));
            setup.findChild<QPushButton*>(QStringLiteral("退出"))->click();
        };
        QVERIFY(!gui::RunStartSequence(w, splash, options));
        QCOMPARE(splash.status(), QStringLiteral("预定信息 加载失败，请重新启动--"));
        QCOMPARE(causes.size(), 1);
        // Where the program looked and what went wrong.
        QCOMPARE(causes[0], QStringLiteral("预定信息 加载失败\n\n"
                                           "服务地址：http://127.0.0.1:9/svc/appjiami3.xml\n原因：") +
                                gui::FromGbk(app::CredentialFailureText(
                                    {{}, app::CredentialFailure(failure), "", 0, ""})));
        QVERIFY(causes[0].contains(cause));
        QCOMPARE(offered, QStringLiteral("http://127.0.0.1:9/svc"));
        // After quitting, no message box was raised, the main window never appeared and no tray
        // icon was created.
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
        QVERIFY(!w.isVisible());
        QVERIFY(w.trayIcon() == nullptr);
    }

    // No options.ini is written before the first start here, so the sequence has to create one.
    // The set-up window is rejected, so both starts fail.
    void firstStartWritesAnExplainedSettingsFile() {
        ProgramScope scope;
        MainWindow w;
        gui::SplashWindow splash;
        gui::StartOptions options = Options({}, nullptr, app::CredentialFailure::HostNotFound);
        options.showSetup = [](gui::SetupWindow& setup) { setup.reject(); };
        QVERIFY(!gui::RunStartSequence(w, splash, options));
        const QByteArray ini = scope.readFile("options/options.ini");
        for (const char* key :
             {"service=", "gateway=", "item_host=", "mall_host=", "ca_file=", "proxy="}) {
            // Each key stands alone on its own CRLF-delimited line with an empty value.
            QVERIFY2(ini.contains(QByteArray("\r\n") + key + "\r\n"), key);
        }
        QVERIFY(ini.contains("[SERVER]\r\n; "));
        // The explanations are Chinese, in the file's code page.
        QVERIFY(ini.contains(QByteArray::fromStdString(platform::Gbk("; 所有请求经过的代理服务器"))));
        // Empty keys keep the built-in defaults.
        const app::Endpoints read = app::LoadEndpoints(app::OptionsFilePath());
        QCOMPARE(read.service, app::DefaultEndpoints().service);
        QCOMPARE(read.gateway, app::DefaultEndpoints().gateway);
        // A file that is there is never replaced.
        scope.writeFile("options/options.ini", "[SERVER]\r\nservice=http://mine\r\n");
        gui::SplashWindow again;
        // Same options, so the window is rejected again; the user's file must come back byte for
        // byte.
        QVERIFY(!gui::RunStartSequence(w, again, options));
        QCOMPARE(scope.readFile("options/options.ini"), QByteArray("[SERVER]\r\nservice=http://mine\r\n"));
    }

    // "重试" with another address: saved only once credentials load from it.
    void retryWithAnotherServiceAddress() {
        ProgramScope scope;
        scope.writeFile("options/options.ini", "[SERVER]\r\nservice=http://127.0.0.1:9/old\r\n");
        // Forces the tray to count as available for this test; it is set back to -1 at the end.
        MainWindow::setTrayAvailableOverride(1);
        MainWindow w;
        gui::SplashWindow splash;
        gui::StartOptions options = Options({}, nullptr, app::CredentialFailure::Refused);
        options.loadCredentials = [](const std::string& base) {
            app::CredentialLoad load;
            load.address = base + "/appjiami3.xml";
            if (base == "http://127.0.0.1:8/good") {
                load.credentials = {{"k", "s"}};
            } else {
                load.failure = app::CredentialFailure::Refused;
            }
            return load;
        };
        QStringList causes;
        const QStringList typed = {QStringLiteral("http://127.0.0.1:7/bad"),
                                   QStringLiteral(" http://127.0.0.1:8/good ")};
        options.showSetup = [&](gui::SetupWindow& setup) {
            causes << setup.causeLabel()->text();
            // Index 0 types the bad address and index 1 the padded good one. QStringList::value
            // gives an empty string past the end.
            setup.serviceBox()->setText(typed.value(causes.size() - 1));
            setup.findChild<QPushButton*>(QStringLiteral("重试"))->click();
        };
        QVERIFY(gui::RunStartSequence(w, splash, options));
        // The first showing is caused by the old address and the second by the bad one; the good
        // address then loads, so there is no third showing.
        QCOMPARE(causes.size(), 2);
        // The second showing tells about the address tried last.
        QVERIFY(causes[1].contains(QStringLiteral("http://127.0.0.1:7/bad/appjiami3.xml")));
        QVERIFY(w.isVisible());
        QCOMPARE(app::State().Services().service, std::string("http://127.0.0.1:8/good"));
        // The file now holds the trimmed good address and nothing else. The bad one was tried but
        // never written.
        QCOMPARE(scope.readFile("options/options.ini"),
                 QByteArray("[SERVER]\r\nservice=http://127.0.0.1:8/good\r\n"));
        MainWindow::setTrayAvailableOverride(-1);
    }

    // "使用自己的 App Key": a document of the service's form, readable by the
    // owner only, read back through file:// as any service document is.
    void ownAppKeyIsStoredAndReadBack() {
        ProgramScope scope;
        MainWindow::setTrayAvailableOverride(1);
        MainWindow w;
        gui::SplashWindow splash;
        gui::StartOptions options = Options({}, nullptr, app::CredentialFailure::HostNotFound);
        options.loadCredentials = [](const std::string& base) {
            if (base.rfind("file://", 0) == 0) return app::LoadCredentialsExplained(base, 2);
            return app::CredentialLoad{{}, app::CredentialFailure::HostNotFound, base, 0, ""};
        };
        const QString secret = QStringLiteral("0123456789abcdefABCDEF0123456789");
        QStringList problems;
        int shown = 0;
        options.showSetup = [&](gui::SetupWindow& setup) {
            problems << setup.problemLabel()->text();
            // The secret typed before is not kept in the window.
            QVERIFY(setup.appSecretBox()->text().isEmpty());
            QCOMPARE(setup.appSecretBox()->echoMode(), QLineEdit::Password);
            setup.appKeyBox()->setText(QStringLiteral("23456789"));
            // A secret of the wrong length first: refused, nothing written.
            setup.appSecretBox()->setText(shown++ == 0 ? QStringLiteral("short") : secret);
            setup.findChild<QPushButton*>(QStringLiteral("保存并使用"))->click();
        };
        QVERIFY(gui::RunStartSequence(w, splash, options));
        QCOMPARE(shown, 2);
        QVERIFY(problems[1].contains(QStringLiteral("App Secret")));
        // The problem text names the field but does not echo the rejected value.
        QVERIFY(!problems[1].contains(QStringLiteral("short")));
        QCOMPARE(app::State().Credentials(),
                 (app::CredentialList{{"23456789", secret.toStdString()}}));
        const QFileInfo document(scope.path("options/appjiami3.xml"));
        // With the current-user bits masked off, only owner read and write remain: no group, other
        // or execute bits.
        QCOMPARE(document.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        // The stored document does not hold the secret as plain UTF-8 text.
        QVERIFY(!scope.readFile("options/appjiami3.xml").contains(secret.toUtf8()));
        // Exactly two files are in the options folder: options.ini and the new document.
        QCOMPARE(QDir(scope.path("options")).entryList(QDir::Files).size(), 2);
        const std::string service = app::State().Services().service;
        QVERIFY(service.rfind("file://", 0) == 0);
        QCOMPARE(app::LoadEndpoints(app::OptionsFilePath()).service, service);
        QVERIFY(!scope.readFile("options/options.ini").contains(secret.toUtf8()));
        MainWindow::setTrayAvailableOverride(-1);
    }

    // "离线试用": the bundled simulator, reached straight although a proxy is
    // set; its port and the choice are kept, so the next start whose service
    // does not answer runs the trial again, on the same port, unasked.
    void offlineTrialStandsOnItsOwn() {
        ProgramScope scope;
        // A proxy nobody listens at: the trial never goes through it.
        scope.writeFile("options/options.ini", "[SERVER]\r\nproxy=http://127.0.0.1:9\r\n");
        MainWindow::setTrayAvailableOverride(1);
        MainWindow w;
        gui::GuiHost host(&w);
        // Routes platform host calls to this window's GuiHost, so trial log lines reach the
        // collect page. The host is reset to nullptr at the end.
        platform::SetHost(&host);
        gui::SplashWindow splash;
        gui::OfflineTrial trial;
        gui::StartOptions options = Options({}, nullptr, app::CredentialFailure::HostNotFound);
        options.loadCredentials = [](const std::string& base) {
            if (base.rfind("http://127.0.0.1:", 0) == 0) return app::LoadCredentialsExplained(base, 2);
            return app::CredentialLoad{{}, app::CredentialFailure::HostNotFound, base, 0, ""};
        };
        options.trial = &trial;
        QStringList problems;
        // The first click names a program that does not exist; the second names the built
        // simulator given by VELMORA_SIM_PROGRAM.
        const QStringList programs = {QStringLiteral("/nonexistent/velmora-sim"),
                                      QStringLiteral(VELMORA_SIM_PROGRAM)};
        options.showSetup = [&](gui::SetupWindow& setup) {
            problems << setup.problemLabel()->text();
            // Before clicking, the callback sets simulatorProgram on options itself, choosing by
            // how many times the window has shown.
            options.simulatorProgram = programs.value(problems.size() - 1);
            setup.findChild<QPushButton*>(QStringLiteral("离线试用"))->click();
        };
        QVERIFY(gui::RunStartSequence(w, splash, options));
        // A simulator that cannot start is said, and the window comes again.
        QCOMPARE(problems.size(), 2);
        QVERIFY(problems[1].contains(QStringLiteral("/nonexistent/velmora-sim")));
        QVERIFY(trial.running());
        QVERIFY(w.isVisible());
        QVERIFY(w.windowTitle().endsWith(QStringLiteral("离线试用（模拟市场）")));
        QVERIFY(!app::State().Credentials().empty());
        const app::Endpoints& services = app::State().Services();
        // The live state drops the proxy for the trial, while the saved proxy stays in
        // options.ini, as checked below.
        QVERIFY(services.proxy.empty());
        const int port = trial.port();
        QCOMPARE(QUrl(QString::fromStdString(services.service)).port(), port);
        QCOMPARE(QString::fromStdString(services.mallHost), QStringLiteral("localhost:%1").arg(port));
        // The service and proxy settings stay as they were.
        const app::Endpoints saved = app::LoadEndpoints(app::OptionsFilePath());
        QCOMPARE(saved.service, app::DefaultEndpoints().service);
        QCOMPARE(saved.proxy, std::string("http://127.0.0.1:9"));
        // "示例地址" and the start page offer the trial's shops.
        const QStringList shops = trial.shopAddresses();
        QVERIFY(!shops.isEmpty());
        QCOMPARE(w.collectPage()->sampleAddress(), shops.first());
        QVERIFY(w.trialShops()->isVisibleTo(&w));
        // Emitting linkActivated acts as a click on the last shop link. It fills the address box,
        // switches the input mode, and the collection later logs that address.
        emit w.trialShops()->linkActivated(shops.last());
        QCOMPARE(w.collectPage()->addressBox()->text(), shops.last());
        QCOMPARE(app::State().InputMode(), platform::Gbk("店铺"));
        QTRY_VERIFY_WITH_TIMEOUT(w.collectPage()->fullLog().contains(shops.constLast()), 2000);
        const qint64 pid = trial.processId();
        trial.stop();
        // Signal 0 only probes for the process, so -1 here means the stopped simulator process no
        // longer exists.
        QCOMPARE(::kill(pid_t(pid), 0), -1);

        // The next start: the service still does not answer.
        MainWindow again;
        gui::GuiHost againHost(&again);
        platform::SetHost(&againHost);
        gui::SplashWindow againSplash;
        // Any showing of the window records a failure, because the saved trial choice must be
        // taken without asking.
        options.showSetup = [](gui::SetupWindow&) { QFAIL("the last choice is taken unasked"); };
        QVERIFY(gui::RunStartSequence(again, againSplash, options));
        QVERIFY(trial.running());
        // The restarted trial reuses the port kept from the first run.
        QCOMPARE(trial.port(), port);
        QTRY_VERIFY_WITH_TIMEOUT(
            again.collectPage()->fullLog().contains(QStringLiteral("离线试用（上次的选择）")), 2000);
        QVERIFY(!again.collectPage()->fullLog().contains(QStringLiteral("加载失败")));
        QVERIFY(again.windowTitle().endsWith(QStringLiteral("离线试用（模拟市场）")));
        trial.stop();
        platform::SetHost(nullptr);
        MainWindow::setTrayAvailableOverride(-1);
    }

    void qtTextsAreChinese() {
        // Whatever the system's locale, Qt's own buttons speak Chinese.
        QVERIFY(gui::InstallChineseQtTexts(*QCoreApplication::instance()));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QLineEdit edit;
        // createStandardContextMenu hands ownership to the caller, so unique_ptr deletes the menu.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        for (QAction* a : menu->actions()) items << a->text();
        // On failure, the message lists every menu item text.
        QVERIFY2(items.join(' ').contains(QStringLiteral("复制")), qPrintable(items.join(' ')));
    }

    // The file dialogs' size, type and date columns in Chinese whatever the
    // system's locale says.
    void fileDialogColumnsAreChinese() {
        QVERIFY(gui::InstallChineseQtTexts(*QCoreApplication::instance()));
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        QFile file(QDir(dir.path()).filePath(QStringLiteral("list.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 2048 bytes gives the size column a value to format.
        file.write(QByteArray(2048, 'x'));
        file.flush();
        const QDateTime stamp(QDate(2013, 12, 4), QTime(16, 5));
        // A fixed modification time lets the date column be compared exactly with the locale's
        // short format.
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        QFileDialog dialog(nullptr, QString(), dir.path());
        gui::FileDialog::prepare(dialog);
        QAbstractItemModel* model = dialog.proxyModel();
        QVERIFY(model);
        // The dialog's proxy model sits over a QFileSystemModel, whose indexes are looked up by
        // path.
        auto* files = qobject_cast<QFileSystemModel*>(dialog.proxyModel()->sourceModel());
        QVERIFY(files);
        // Returns the proxied row of an entry, or -1 while the file system model has not yet
        // listed the folder, which happens asynchronously.
        auto row = [&](const QString& name) {
            const QModelIndex source = files->index(QDir(dir.path()).filePath(name));
            return dialog.proxyModel()->mapFromSource(source).row();
        };
        QTRY_VERIFY_WITH_TIMEOUT(row(QStringLiteral("list.txt")) >= 0, 2000);
        const QModelIndex parent = dialog.proxyModel()->mapFromSource(files->index(dir.path()));
        auto cell = [&](const QString& name, int column) {
            // Columns used below follow QFileSystemModel's order: 1 size, 2 type, 3 date modified.
            return model->index(row(name), column, parent).data().toString();
        };
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        QCOMPARE(cell(QStringLiteral("sub"), 2), QStringLiteral("文件夹"));
        QCOMPARE(cell(QStringLiteral("list.txt"), 2), QStringLiteral("TXT 文件"));
        QCOMPARE(cell(QStringLiteral("list.txt"), 1), chinese.formattedDataSize(2048));
        QCOMPARE(cell(QStringLiteral("list.txt"), 3), chinese.toString(stamp, QLocale::ShortFormat));
        QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    }

    // A service that accepts and never answers: the credential load waits
    // off the GUI thread, whose event loop keeps turning; "取消" ends the
    // wait at once, else the fetch's time-out does.
    void loadWaitsOffTheGuiThread_data() {
        QTest::addColumn<int>("cancelAfterMs");
        QTest::addColumn<QString>("cause");
        QTest::newRow("取消") << 300 << QStringLiteral("已取消");
        QTest::newRow("time-out") << -1 << QStringLiteral("连接超时");
    }

    void loadWaitsOffTheGuiThread() {
        QFETCH(int, cancelAfterMs);
        QFETCH(QString, cause);
        // It listens but the test never reads from it, so a connection is made and no answer ever
        // comes.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        ProgramScope scope;
        scope.writeFile("options/options.ini",
                        QStringLiteral("[SERVER]\r\nservice=http://127.0.0.1:%1/svc\r\n")
                            .arg(silent.serverPort())
                            .toUtf8());
        MainWindow w;
        gui::SplashWindow splash;
        gui::StartOptions options = Options({}, nullptr);
        options.loadCredentials = [](const std::string& base) {
            return app::LoadCredentialsExplained(base, 1);
        };
        int ticks = 0;
        QTimer ticker;
        // The ticker fires only while the GUI thread's event loop turns, so the tick count shows
        // whether the load blocked that thread.
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QString status;
        if (cancelAfterMs >= 0) {
            // After 300 ms, records the splash status and clicks cancel while the load still
            // waits.
            QTimer::singleShot(cancelAfterMs, [&] {
                status = splash.status();
                QVERIFY(splash.cancelButton()->isVisible());
                splash.cancelButton()->click();
            });
        }
        QString shownCause;
        int waited = 0;
        options.showSetup = [&](gui::SetupWindow& setup) {
            // Ticks counted by the time the set-up window appears, that is, over the whole wait.
            waited = ticks;
            shownCause = setup.causeLabel()->text();
            setup.findChild<QPushButton*>(QStringLiteral("退出"))->click();
        };
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!gui::RunStartSequence(w, splash, options));
        QVERIFY2(shownCause.contains(cause), qPrintable(shownCause));
        if (cancelAfterMs >= 0) {
            QCOMPARE(status, QStringLiteral("正在连接服务…"));
            // Ended by the click, long before the 1 s time-out.
            QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
        }
        // The loop turned all the while: one tick per 10 ms, give or take.
        QVERIFY2(waited >= (cancelAfterMs >= 0 ? 15 : 50), qPrintable(QString::number(waited)));
        // The cancel button is hidden again once the wait has ended.
        QVERIFY(!splash.cancelButton()->isVisible());
    }

    // "连接设置…" in the running program: the own key shown masked, removed,
    // and another service put in its place without a restart.
    void connectionSettingsChangeTheRunningProgram() {
        ProgramScope scope;
        MainWindow::setTrayAvailableOverride(1);
        MainWindow w;
        gui::SplashWindow splash;
        gui::StartOptions options = Options({}, nullptr);
        options.loadCredentials = [](const std::string& base) {
            if (base.rfind("file://", 0) == 0) return app::LoadCredentialsExplained(base, 1);
            app::CredentialLoad load{{}, app::CredentialFailure::Refused, base + "/appjiami3.xml", 0, ""};
            if (base == "http://127.0.0.1:8/good") load = {{{"good", "s"}}, {}, base, 0, ""};
            return load;
        };
        const QString secret = QStringLiteral("0123456789abcdefABCDEF0123456789");
        // The first start's only showing saves the own key and secret.
        options.showSetup = [&](gui::SetupWindow& setup) {
            setup.appKeyBox()->setText(QStringLiteral("23456789"));
            setup.appSecretBox()->setText(secret);
            setup.findChild<QPushButton*>(QStringLiteral("保存并使用"))->click();
        };
        QVERIFY(gui::RunStartSequence(w, splash, options));
        QCOMPARE(app::State().Credentials().front().appkey, std::string("23456789"));

        QStringList shown;
        // The first showing checks the masked key and clicks "删除". The built-in service is then
        // refused, so the window comes a second time, and that showing types the good address and
        // retries.
        options.showSetup = [&](gui::SetupWindow& setup) {
            shown << setup.ownKeyLabel()->text() + u'|' + setup.causeLabel()->text();
            // Opened from the program: closing keeps what runs.
            QVERIFY(setup.findChild<QPushButton*>(QStringLiteral("退出"))->text() ==
                    QStringLiteral("关闭"));
            if (shown.size() == 1) {
                // Nowhere in the window is the key in full.
                for (const QLabel* label : setup.findChildren<QLabel*>()) {
                    QVERIFY(!label->text().contains(QStringLiteral("23456789")));
                }
                setup.findChild<QPushButton*>(QStringLiteral("删除"))->click();
            } else {
                setup.serviceBox()->setText(QStringLiteral("http://127.0.0.1:8/good"));
                setup.findChild<QPushButton*>(QStringLiteral("重试"))->click();
            }
        };
        // Returns true because the connection was changed; the loop ended on the good address.
        QVERIFY(gui::ChangeConnection(w, options));
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].startsWith(QStringLiteral("正在使用：23****89|")), qPrintable(shown[0]));
        // The built-in service did not answer: said, and the window came again.
        QVERIFY2(shown[1].contains(QStringLiteral("连接被拒绝")), qPrintable(shown[1]));
        // Deleting the own key removed its document from the options folder.
        QVERIFY(!QFileInfo::exists(scope.path("options/appjiami3.xml")));
        QCOMPARE(app::State().Credentials(), (app::CredentialList{{"good", "s"}}));
        QCOMPARE(app::State().Services().service, std::string("http://127.0.0.1:8/good"));
        QCOMPARE(app::LoadEndpoints(app::OptionsFilePath()).service,
                 std::string("http://127.0.0.1:8/good"));

        // "关闭" changes nothing.
        options.showSetup = [](gui::SetupWindow& setup) {
            setup.findChild<QPushButton*>(QStringLiteral("退出"))->click();
        };
        // Closing returns false and leaves the credentials as they were.
        QVERIFY(!gui::ChangeConnection(w, options));
        QCOMPARE(app::State().Credentials(), (app::CredentialList{{"good", "s"}}));
        // Not while a job runs: its workers read the credentials.
        app::State().copyJobRunning = true;
        QVERIFY(!gui::ChangeConnection(w, options));
        app::State().copyJobRunning = false;
        QCOMPARE(gui::MessageBox::takeShown().size(), 1);
        MainWindow::setTrayAvailableOverride(-1);
    }

    void maskedKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        // Keys longer than four characters keep their first two and last two characters with one
        // asterisk per hidden character, as "abcde" gives "ab*de". Four or fewer become all
        // asterisks of the same length.
        QTest::newRow("usual") << QStringLiteral("23456789") << QStringLiteral("23****89");
        QTest::newRow("five") << QStringLiteral("abcde") << QStringLiteral("ab*de");
        QTest::newRow("four: nothing shown") << QStringLiteral("abcd") << QStringLiteral("****");
        QTest::newRow("one") << QStringLiteral("a") << QStringLiteral("*");
    }

    void maskedKey() {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QCOMPARE(gui::SetupWindow::MaskedKey(key), shown);
    }

    // A second start hands its arguments to the first (of the same program
    // folder) and ends; another folder's program does not hear it. A package
    // named relative to the second start's folder opens in the first.
    void secondStartIsHandedOver() {
        QTemporaryDir one, two, work;
        PackageFixture fixture;
        fixture.items = 3;
        // A package with a space in its name is written into the work folder, and the relative
        // argument below refers to it.
        const QString package = fixture.write(work.path(), QStringLiteral("店 铺"));
        const QString before = QDir::currentPath();
        // The current folder becomes work, so the relative name "店 铺.csv" resolves to the package
        // there. It is restored after the handover.
        QVERIFY(QDir::setCurrent(work.path()));
        gui::SingleInstance first(one.path());
        QVERIFY(first.listen());
        QStringList received;
        connect(&first, &gui::SingleInstance::startedAgain,
                [&](const QStringList& arguments) { received = arguments; });
        const QStringList arguments = {QStringLiteral("店 铺.csv"), QStringLiteral("--x")};
        bool handed = false;
        // The second instance runs on its own thread because handOver blocks for up to 2000 ms,
        // while the first instance needs the GUI event loop, which QTRY_COMPARE keeps turning.
        std::thread second([&] { handed = gui::SingleInstance(one.path()).handOver(arguments, 2000); });
        // The relative name arrives as the package's path and "--x" arrives unchanged.
        QTRY_COMPARE_WITH_TIMEOUT(received, QStringList({package, QStringLiteral("--x")}), 2000);
        second.join();
        QVERIFY(QDir::setCurrent(before));
        QVERIFY(handed);
        // No instance listens for folder two, so handing over fails within 500 ms.
        QVERIFY(!gui::SingleInstance(two.path()).handOver(arguments, 500));
        QVERIFY(gui::SingleInstance::ServerName(one.path()) !=
                gui::SingleInstance::ServerName(two.path()));

        // Opening the received arguments gives exactly one package view window, found among the
        // top-level widgets.
        gui::PackageViewWindow::OpenArguments(received);
        QList<gui::PackageViewWindow*> views;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* view = qobject_cast<gui::PackageViewWindow*>(w)) views << view;
        }
        QCOMPARE(views.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(views[0]->loaded(), 2000);
        QCOMPARE(views[0]->model()->rowCount(), 3);
        // The view is deleted here so it does not outlive the test.
        delete views[0];
    }

    void successfulStartShowsTheWindow() {
        ProgramScope scope;
        scope.writeFile("options/options.ini",
                        "[SAVE]\r\ntype=4\r\n[SERVER]\r\nservice=http://127.0.0.1:1/svc\r\n");
        // The clock is pinned so the save file name the window proposes is fixed and can be
        // compared.
        platform::Clock::Pin({2013, 12, 4, 16, 0, 0, 0});
        MainWindow::setTrayAvailableOverride(1);
        MainWindow w;
        gui::SplashWindow splash;
        std::string askedBase;
        QVERIFY(gui::RunStartSequence(w, splash, Options({{"k", "s"}}, &askedBase)));
        // The base handed to the loader is the service from options.ini.
        QCOMPARE(askedBase, std::string("http://127.0.0.1:1/svc"));
        QCOMPARE(app::State().Credentials().size(), std::size_t(1));
        // The splash reached full progress and was hidden before the main window was shown.
        QCOMPARE(splash.progress(), 100);
        QVERIFY(!splash.isVisible());
        QVERIFY(w.isVisible());
        QCOMPARE(w.height(), 618);
        QCOMPARE(w.bannerName(), QStringLiteral("banner_start"));
        QCOMPARE(w.navBar()->count(), 7);
        QVERIFY(!w.pages()->tabBar()->isVisible());
        QCOMPARE(w.pages()->currentIndex(), 0);
        QVERIFY(w.trayIcon() != nullptr);
        // Packages go where a seller looks: the documents folder.
        const QString folder = scope.path(QStringLiteral("Documents/Velmora数据包"));
        QVERIFY(QFileInfo(folder).isDir());
        // The proposed save path is the documents package folder plus a csv name built from the
        // pinned time.
        QCOMPARE(w.collectPage()->savePathBox()->text(), folder + "/csv1386144000.csv");
        QCOMPARE(gui::FromPath(app::State().SaveDir()), QDir(folder).absolutePath() + "/");
        QCOMPARE(app::State().SaveBaseName(), std::filesystem::path("csv1386144000"));
        QVERIFY(w.findChild<QRadioButton*>(QStringLiteral("单选框1"))->isChecked());
        // type=4 in the SAVE section becomes the package format, alongside the checked radio
        // button above.
        QCOMPARE(app::State().packageFormat.load(), 4);
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
        MainWindow::setTrayAvailableOverride(-1);
    }

    void hostCarriesWorkerCallsToTheGuiThread() {
        ProgramScope scope;
        MainWindow w;
        gui::GuiHost host(&w);
        // A worker thread logs, appends a row and raises a message, all through the host.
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
        // The shown log has the CRLF turned into a single newline.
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
        // Calls PumpEvents until it returns false, at most 100 times, so the events left over from
        // building the window are handled before the queued call is posted.
        for (int i = 0; i < 100 && host.PumpEvents(); ++i) {
        }
        bool ran = false;
        QMetaObject::invokeMethod(
            &w, [&] { ran = true; }, Qt::QueuedConnection);
        QVERIFY(host.PumpEvents());
        QVERIFY(ran);
        bool pumpedOnWorker = true;
        // Called from a worker thread, PumpEvents returns false.
        std::thread worker([&] { pumpedOnWorker = host.PumpEvents(); });
        worker.join();
        QVERIFY(!pumpedOnWorker);
    }
};

// QTEST_MAIN creates the application and runs the tests. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
