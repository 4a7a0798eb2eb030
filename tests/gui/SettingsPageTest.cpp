#include <QCheckBox>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QSet>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

#include "GuiTestSupport.h"
#include "app/Settings.h"
#include "gui/SettingsPage.h"
#include "platform/Gbk.h"
#include "platform/HttpTransfer.h"
#include "platform/Profile.h"

using namespace velmora;
using velmora::gui::SettingsPage;

class SettingsPageTest : public QObject {
    Q_OBJECT

private:
    template <typename T>
    static T* W(SettingsPage& page, const char* name) {
        T* w = page.findChild<T*>(QString::fromUtf8(name));
        if (!w) qFatal("missing control %s", name);
        return w;
    }
    static std::string Value(const char* section, const char* key) {
        return platform::ReadProfileString(app::OptionsFilePath(), section, key);
    }
    static void Save(SettingsPage& page) {
        QTest::mouseClick(W<QPushButton>(page, "按钮4"), Qt::LeftButton);
    }
    static void ExpectOnlyMessage(const QString& text, const QString& title) {
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, text);
        QCOMPARE(shown[0].title, title);
    }

private slots:
    // Every input box of the page, however many there are, carries a name
    // of its own for screen readers.
    void everyInputBoxHasAnAccessibleName() {
        ProgramScope scope;
        gui::SettingsPage page;
        QList<QWidget*> boxes;
        for (QLineEdit* e : page.findChildren<QLineEdit*>()) {
            // A combo box's own line edit is named through the combo box.
            if (!qobject_cast<QComboBox*>(e->parentWidget())) boxes << e;
        }
        for (QComboBox* c : page.findChildren<QComboBox*>()) boxes << c;
        for (QAbstractSpinBox* b : page.findChildren<QAbstractSpinBox*>()) boxes << b;
        QVERIFY(boxes.size() >= 10);
        QSet<QString> names;
        for (QWidget* box : boxes) {
            QVERIFY2(!box->accessibleName().isEmpty(), qPrintable(box->objectName()));
            names.insert(box->accessibleName());
        }
        QCOMPARE(names.size(), boxes.size());
    }

    void captionsAndComboItems() {
        ProgramScope scope;
        SettingsPage page;
        QCOMPARE(W<QCheckBox>(page, "选择框6")->text(), QStringLiteral("下载描述图片"));
        QCOMPARE(W<QCheckBox>(page, "选择框7")->text(), QStringLiteral("只下载淘宝空间图片"));
        QCOMPARE(W<QCheckBox>(page, "选择框1")->text(), QStringLiteral("价格调整"));
        QCOMPARE(W<QCheckBox>(page, "选择框2")->text(), QStringLiteral("库存统一为"));
        QCOMPARE(W<QRadioButton>(page, "单选框1")->text(), QStringLiteral("生成淘宝助理4.X数据"));
        QCOMPARE(W<QRadioButton>(page, "单选框2")->text(), QStringLiteral("生成淘宝助理5.X数据"));
        QCOMPARE(W<QPushButton>(page, "按钮4")->text(), QStringLiteral("保存配置"));
        auto* combo = W<QComboBox>(page, "组合框1");
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("保持不变"));
        QCOMPARE(combo->itemText(1), QStringLiteral("删除图片"));
        QCOMPARE(combo->itemText(2), QStringLiteral("重新下载 仍失败删除"));
        QCOMPARE(W<QLineEdit>(page, "编辑框4")->text(), QStringLiteral("100"));
        QCOMPARE(W<QLineEdit>(page, "编辑框6")->text(), QStringLiteral("0"));
        QCOMPARE(W<QLineEdit>(page, "编辑框5")->text(), QStringLiteral("100"));
        for (const char* name : {"价格1", "价格2", "价格3", "价格11", "价格22", "价格33"}) {
            QVERIFY(W<QLineEdit>(page, name)->text().isEmpty());
        }
    }

    void loadOnlyTypeFour() {
        ProgramScope scope;
        scope.writeFile("options/options.ini", "[SAVE]\r\ntype=4\r\n");
        SettingsPage page;
        page.load();
        for (const char* name : {"选择框6", "选择框7", "选择框1", "选择框2"}) {
            QVERIFY(!W<QCheckBox>(page, name)->isChecked());
        }
        QVERIFY(!W<QCheckBox>(page, "选择框7")->isEnabled());
        QCOMPARE(W<QComboBox>(page, "组合框1")->currentText(),
                 QStringLiteral("重新下载 仍失败删除"));
        QCOMPARE(app::State().picFailMode.load(), 3);
        for (const char* name : {"编辑框4", "编辑框6", "编辑框5", "价格1", "价格22"}) {
            QVERIFY(W<QLineEdit>(page, name)->text().isEmpty());
        }
        QVERIFY(W<QRadioButton>(page, "单选框1")->isChecked());
        QVERIFY(!W<QRadioButton>(page, "单选框2")->isChecked());
        QCOMPARE(app::State().packageFormat.load(), 4);
        QVERIFY(gui::MessageBox::takeShown().isEmpty());  // loading says nothing
        // The workers see what the page shows.
        QCOMPARE(app::CurrentSettings().Get(), page.settings());
    }

    void downloadEnablesTaobaoOnlyAtLoadOnly_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("checked");
        QTest::newRow("真") << GbkBytes("真") << true;
        QTest::newRow("true") << QByteArray("true") << false;
    }

    void downloadEnablesTaobaoOnlyAtLoadOnly() {
        QFETCH(QByteArray, value);
        QFETCH(bool, checked);
        ProgramScope scope;
        scope.writeFile("options/options.ini", "[DL_PIC]\r\ndownload=" + value + "\r\n");
        SettingsPage page;
        page.load();
        auto* download = W<QCheckBox>(page, "选择框6");
        auto* taobaoOnly = W<QCheckBox>(page, "选择框7");
        QCOMPARE(download->isChecked(), checked);
        QCOMPARE(taobaoOnly->isEnabled(), checked);
        download->click();  // ticking later leaves 选择框7 as the load set it
        QCOMPARE(taobaoOnly->isEnabled(), checked);
        QCOMPARE(app::CurrentSettings().Get().downloadPictures, !checked);
    }

    void unknownFailModeKeepsFormSelection() {
        ProgramScope scope;
        scope.writeFile("options/options.ini", "[DL_PIC]\r\nfall=7\r\n");
        SettingsPage page;
        page.load();
        QCOMPARE(W<QComboBox>(page, "组合框1")->currentIndex(), -1);
        QCOMPARE(app::State().picFailMode.load(), 0);
        QCOMPARE(app::State().packageFormat.load(), 5);
    }

    void secondPairIsSavedCrossedAndLoadedBack() {
        ProgramScope scope;
        {
            SettingsPage page;
            W<QComboBox>(page, "组合框1")->setCurrentIndex(0);
            W<QLineEdit>(page, "价格2")->setText("A");
            W<QLineEdit>(page, "价格22")->setText("B");
            Save(page);
            ExpectOnlyMessage(QStringLiteral("已经保存！"), QStringLiteral("提示"));
        }
        QCOMPARE(Value("REPLACE", "2"), std::string("A"));
        QCOMPARE(Value("REPLACE", "to3"), std::string("B"));
        QCOMPARE(Value("REPLACE", "to2"), std::string());
        QCOMPARE(Value("DL_PIC", "fall"), std::string("1"));
        QCOMPARE(app::State().picFailMode.load(), 1);
        SettingsPage page;
        page.load();
        QCOMPARE(W<QLineEdit>(page, "价格22")->text(), QStringLiteral("B"));
        QVERIFY(W<QLineEdit>(page, "价格33")->text().isEmpty());
    }

    void saveWithoutFailModeStopsAfterCheckBoxes() {
        ProgramScope scope;
        scope.writeFile("options/options.ini",
                        "[DL_PIC]\r\ndownload=" + GbkBytes("假") +
                            "\r\n[PR_INFO]\r\nprice=50\r\nnum=9\r\n[REPLACE]\r\n1=x\r\n"
                            "[SAVE]\r\ntype=4\r\n");
        SettingsPage page;
        page.load();
        app::State().packageFormat = 4;
        W<QComboBox>(page, "组合框1")->setCurrentIndex(-1);
        W<QCheckBox>(page, "选择框6")->setChecked(true);
        W<QLineEdit>(page, "编辑框4")->setText("70");
        W<QLineEdit>(page, "价格1")->setText("y");
        W<QRadioButton>(page, "单选框2")->setChecked(true);
        Save(page);
        ExpectOnlyMessage(QStringLiteral("请设置图片下载失败处理方式"), QStringLiteral("信息："));
        QCOMPARE(Value("DL_PIC", "download"), platform::Gbk("真"));
        QCOMPARE(Value("PR_INFO", "p_type"), platform::Gbk("假"));
        QCOMPARE(Value("PR_INFO", "price"), std::string("50"));
        QCOMPARE(Value("PR_INFO", "num"), std::string("9"));
        QCOMPARE(Value("REPLACE", "1"), std::string("x"));
        QCOMPARE(Value("SAVE", "type"), std::string("4"));
        QCOMPARE(app::State().packageFormat.load(), 4);
    }

    void savingFormatFiveOverridesFour() {
        ProgramScope scope;
        scope.writeFile("options/options.ini", "[SAVE]\r\ntype=4\r\n");
        SettingsPage page;
        page.load();
        QCOMPARE(app::State().packageFormat.load(), 4);
        W<QRadioButton>(page, "单选框2")->setChecked(true);
        QCOMPARE(app::State().packageFormat.load(), 4);  // not before saving
        Save(page);
        ExpectOnlyMessage(QStringLiteral("已经保存！"), QStringLiteral("提示"));
        QCOMPARE(Value("SAVE", "type"), std::string("5"));
        QCOMPARE(app::State().packageFormat.load(), 5);
    }

    // The proxy field: saved to [SERVER] proxy and used at once; its
    // password never shown; an address of another kind refused.
    void proxyFieldIsSavedAppliedAndMasked() {
        ProgramScope scope;
        SettingsPage page;
        W<QComboBox>(page, "组合框1")->setCurrentIndex(2);
        QLineEdit* proxy = W<QLineEdit>(page, "代理服务器");
        QCOMPARE(proxy->accessibleName(), QStringLiteral("代理服务器"));

        proxy->setText(QStringLiteral("socks5h://seller:pw@127.0.0.1:1080"));
        Save(page);
        ExpectOnlyMessage(QStringLiteral("已经保存！"), QStringLiteral("提示"));
        QCOMPARE(Value("SERVER", "proxy"), std::string("socks5h://seller:pw@127.0.0.1:1080"));
        QCOMPARE(platform::ProcessProxy(), std::string("socks5h://seller:pw@127.0.0.1:1080"));
        QCOMPARE(proxy->text(), QStringLiteral("socks5h://seller:******@127.0.0.1:1080"));

        // Saved again untouched, the masked password stays the stored one.
        Save(page);
        ExpectOnlyMessage(QStringLiteral("已经保存！"), QStringLiteral("提示"));
        QCOMPARE(Value("SERVER", "proxy"), std::string("socks5h://seller:pw@127.0.0.1:1080"));

        // A password holding "/" and "@" is masked whole.
        proxy->setText(QStringLiteral("http://alice:S3/x@y@127.0.0.1:3128"));
        Save(page);
        ExpectOnlyMessage(QStringLiteral("已经保存！"), QStringLiteral("提示"));
        QCOMPARE(proxy->text(), QStringLiteral("http://alice:******@127.0.0.1:3128"));
        proxy->setText(QStringLiteral("socks5h://seller:pw@127.0.0.1:1080"));
        Save(page);
        ExpectOnlyMessage(QStringLiteral("已经保存！"), QStringLiteral("提示"));

        proxy->setText(QStringLiteral("ftp://127.0.0.1:21"));
        Save(page);
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.startsWith(QStringLiteral("代理服务器地址不正确")));
        QCOMPARE(Value("SERVER", "proxy"), std::string("socks5h://seller:pw@127.0.0.1:1080"));

        // The proxy goes into the same single write as the other keys: a
        // write that fails takes neither, and the old proxy stays in use.
        {
            const QByteArray before = scope.readFile("options/options.ini");
            W<QRadioButton>(page, "单选框1")->setChecked(true);
            proxy->setText(QStringLiteral("http://127.0.0.1:3128"));
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit saved{};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = 16;
            ::setrlimit(RLIMIT_FSIZE, &small);
            Save(page);
            ::setrlimit(RLIMIT_FSIZE, &saved);
            const auto failed = gui::MessageBox::takeShown();
            QCOMPARE(failed.size(), 1);
            QVERIFY(failed[0].text.startsWith(QStringLiteral("配置没有保存")));
            QCOMPARE(scope.readFile("options/options.ini"), before);
            QCOMPARE(platform::ProcessProxy(), std::string("socks5h://seller:pw@127.0.0.1:1080"));
        }

        proxy->clear();
        Save(page);
        ExpectOnlyMessage(QStringLiteral("已经保存！"), QStringLiteral("提示"));
        QCOMPARE(Value("SAVE", "type"), std::string("4"));
        QCOMPARE(platform::ProcessProxy(), std::string());
        app::State().SetServices(app::DefaultEndpoints());
    }

    void saveCreatesOptionsFolder() {
        ProgramScope scope;
        QVERIFY(!QFileInfo::exists(scope.path("options")));
        SettingsPage page;
        W<QComboBox>(page, "组合框1")->setCurrentIndex(2);
        Save(page);
        ExpectOnlyMessage(QStringLiteral("已经保存！"), QStringLiteral("提示"));
        QCOMPARE(Value("PR_INFO", "price"), std::string("100"));
    }

    void failedSaveIsNotReportedAsSaved() {
        ProgramScope scope;
        QDir().mkpath(scope.path("options/options.ini"));  // a folder cannot be written as a file
        SettingsPage page;
        W<QComboBox>(page, "组合框1")->setCurrentIndex(2);
        Save(page);
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text != QStringLiteral("已经保存！"));
        QVERIFY(shown[0].text.contains(QStringLiteral("没有保存")));
    }

    void cutTitleIsOffByDefaultLoadedAndSaved() {
        ProgramScope scope;
        {
            SettingsPage page;
            page.load();  // no options.ini: off
            auto* box = W<QCheckBox>(page, "标题截断");
            QCOMPARE(box->accessibleName(), QStringLiteral("标题超过60字节时自动截断"));
            QVERIFY(!box->isChecked());
            QVERIFY(!app::CurrentSettings().Get().cutTitle);
        }
        scope.writeFile("options/options.ini",
                        QByteArray("[PR_INFO]\r\ncut_title=") +
                            QByteArray::fromStdString(platform::Gbk("真")) + "\r\n");
        SettingsPage page;
        page.load();
        auto* box = W<QCheckBox>(page, "标题截断");
        QVERIFY(box->isChecked());
        QVERIFY(app::CurrentSettings().Get().cutTitle);  // a job sees it at once
        box->setChecked(false);
        QVERIFY(!app::CurrentSettings().Get().cutTitle);
        W<QComboBox>(page, "组合框1")->setCurrentIndex(2);
        Save(page);
        ExpectOnlyMessage(QStringLiteral("已经保存！"), QStringLiteral("提示"));
        QCOMPARE(Value("PR_INFO", "cut_title"), platform::Gbk("假"));
    }
};

QTEST_MAIN(SettingsPageTest)
#include "SettingsPageTest.moc"
