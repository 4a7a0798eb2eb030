/*
 * Drives MainWindow through its navigation bar, Alt-number keys, tray icon, close box and help
 * links, and checks the tab, banner, form texts and stored input mode that each action leaves
 * behind. Every test that builds a window first opens a ProgramScope, so the program directory,
 * item list and state start clean and message boxes are recorded. The exit question is scripted
 * with ExitConfirmWindow::setNextAnswer and counted with askedCount. Because that count carries
 * over between tests, each test compares it before and after instead of using an absolute number.
 * Tests that force tray availability set it back to -1 at their end, so later tests see the real
 * answer again.
 */
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "GuiTestSupport.h"
#include "gui/CollectPage.h"
#include "gui/ExitConfirmWindow.h"
#include "gui/MainWindow.h"
#include "gui/NavBar.h"
#include "platform/Gbk.h"

using namespace velmora;
using velmora::gui::MainWindow;

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Looks the name up first as a label, then as a line edit, and returns its text. When neither
    // exists it returns a "<missing name>" string, so a QCOMPARE failure names the absent widget
    // instead of dereferencing null.
    static QString Find(QWidget& w, const char* name) {
        auto* label = w.findChild<QLabel*>(QString::fromUtf8(name));
        if (label) return label->text();
        auto* edit = w.findChild<QLineEdit*>(QString::fromUtf8(name));
        return edit ? edit->text() : QStringLiteral("<missing %1>").arg(QString::fromUtf8(name));
    }
    // Clicks the centre of the item's rectangle, so the bar's own hit testing chooses the item
    // rather than a direct navigate call. The bar must already be built, which is why every test
    // that uses this helper calls buildNavBar first.
    static void Click(MainWindow& w, int item) {
        gui::NavBar* bar = w.navBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->itemRect(item).center());
    }

private slots:
    // With no click and no buildNavBar, the window sits on the start page with the generic form
    // texts and an empty input mode.
    void formTextsBeforeAnyClick() {
        ProgramScope scope;
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Velmora V3.16"));
        QCOMPARE(Find(w, "透明标签1"), QStringLiteral("商品地址："));
        QCOMPARE(Find(w, "编辑框1"), QStringLiteral("请输入宝贝地址"));
        QCOMPARE(w.pages()->currentIndex(), int(MainWindow::StartPage));
        QCOMPARE(w.pages()->count(), 4);
        const QStringList tabs = {"开始", "采集", "配置", "帮助"};
        for (int i = 0; i < 4; ++i) QCOMPARE(w.pages()->tabText(i), tabs[i]);
        QCOMPARE(app::State().InputMode(), std::string());
    }

    void navBarCellsAndSeparator() {
        ProgramScope scope;
        MainWindow w;
        w.buildNavBar();
        gui::NavBar* bar = w.navBar();
        // Items are numbered from 1 to 7, and every cell has the same size.
        QCOMPARE(bar->count(), 7);
        const QStringList captions = {"开始页面", "单个采集", "列表采集", "店铺采集",
                                      "下载配置", "使用帮助", "退出系统"};
        for (int i = 1; i <= 7; ++i) {
            QCOMPARE(bar->caption(i), captions[i - 1]);
            QCOMPARE(bar->itemRect(i).size(), QSize(65, 58));
        }
        // QRect::right() is left + width - 1, so subtracting it and one more leaves the count of
        // empty pixels between cells. For example, right 64 and next left 70 give a gap of 5.
        QCOMPARE(bar->itemRect(2).left() - bar->itemRect(1).right() - 1, 5);
        // The separator after item 5 widens only that one gap.
        QVERIFY(bar->itemRect(6).left() - bar->itemRect(5).right() - 1 > 5);
        QCOMPARE(bar->itemRect(7).left() - bar->itemRect(6).right() - 1, 5);
        // itemAt answers 0 for a point that lies in no cell, the same number navigate ignores.
        QCOMPARE(bar->itemAt(QPoint(67, 20)), 0);  // in the gap
    }

    // Each row maps a nav item to the tab it shows, the banner image name and text, the form's
    // label and prompt, and the input mode stored in State. Items 1, 5 and 6 keep the default form
    // texts and leave the mode empty.
    void navigationTable_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("bannerText");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("mode");
        const QString form = QStringLiteral("商品地址：");
        const QString formPrompt = QStringLiteral("请输入宝贝地址");
        QTest::newRow("1") << 1 << 0 << "banner_start"
                           << "" << form << formPrompt << "";
        QTest::newRow("2")
            << 2 << 1 << "banner_single"
            << "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个"
            << "宝贝地址："
            << "请输入宝贝地址"
            << "单品";
        QTest::newRow("3")
            << 3 << 1 << "banner_list"
            << "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集"
            << "列表地址："
            << "请输入列表地址"
            << "列表";
        QTest::newRow("4")
            << 4 << 1 << "banner_shop"
            << "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集"
            << "店铺地址："
            << "请输入店铺地址"
            << "店铺";
        QTest::newRow("5") << 5 << 2 << "banner_settings"
                           << "可以对采集的一些信息进行设置" << form << formPrompt << "";
        QTest::newRow("6") << 6 << 3 << "banner_help"
                           << "" << form << formPrompt << "";
    }

    void navigationTable() {
        QFETCH(int, item);
        QFETCH(int, page);
        QFETCH(QString, banner);
        QFETCH(QString, bannerText);
        QFETCH(QString, label);
        QFETCH(QString, prompt);
        QFETCH(QString, mode);
        ProgramScope scope;
        MainWindow w;
        w.buildNavBar();
        w.resize(703, 618);
        // Starting on tab 2 with a stale banner text shows that the click sets both, rather than
        // the initial values passing by chance.
        w.pages()->setCurrentIndex(2);
        w.bannerText()->setText("stale");
        Click(w, item);
        QCOMPARE(w.pages()->currentIndex(), page);
        QCOMPARE(w.bannerName(), banner);
        QCOMPARE(w.bannerFullText(), bannerText);
        QCOMPARE(Find(w, "透明标签1"), label);
        QCOMPARE(Find(w, "编辑框1"), prompt);
        // The mode is kept as GBK bytes, so it is decoded before it is compared with the Qt
        // string.
        QCOMPARE(gui::FromGbk(app::State().InputMode()), mode);
    }

    // At the window's least width the banner text stays inside the banner:
    // cut short with "…" and whole in the tip; at the usual width whole.
    void bannerTextFitsTheWindow() {
        ProgramScope scope;
        MainWindow w;
        w.buildNavBar();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* banner = w.findChild<QLabel*>(QStringLiteral("画板8"));
        // Both the narrowest width the layout allows and the usual 703 pixels are tried. Below
        // 703, the shop banner (item 4) must be cut short.
        for (const int width : {w.minimumSizeHint().width(), 703}) {
            w.resize(width, 618);
            for (int item = 2; item <= 5; ++item) {
                Click(w, item);
                QCoreApplication::processEvents();
                QLabel* text = w.bannerText();
                // The label must end inside the banner, and the shown text's pixel advance must
                // fit the label, so no glyph is clipped at either edge.
                QVERIFY(text->geometry().right() < banner->width());
                QVERIFY(text->fontMetrics().horizontalAdvance(text->text()) <= text->width());
                const bool whole = text->text() == w.bannerFullText();
                // The tooltip is empty exactly when the text is whole, and holds the full text
                // when it is cut.
                QCOMPARE(text->toolTip(), whole ? QString() : w.bannerFullText());
                if (width == 703) QVERIFY(whole);
                if (width < 703 && item == 4) QVERIFY(!whole);
            }
        }
    }

    // No ProgramScope is needed here because only the dialog is built.
    void exitQuestionHasNoEmptyBand() {
        gui::ExitConfirmWindow dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* text = dialog.findChild<QLabel*>(QStringLiteral("标签1"));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("按钮1"));
        // All positions are mapped into dialog coordinates and measured against the layout's top
        // margin.
        const int margin = dialog.layout()->contentsMargins().top();
        // The question at the top, the buttons right under it, nothing below.
        QVERIFY(text->mapTo(&dialog, QPoint(0, 0)).y() <= margin + 16);
        // The gap from the question's bottom edge to the top of the buttons may be at most 32
        // pixels.
        QVERIFY(ok->mapTo(&dialog, QPoint(0, 0)).y() - text->mapTo(&dialog, QPoint(0, text->height())).y() <= 32);
        QVERIFY(dialog.height() - ok->mapTo(&dialog, QPoint(0, ok->height())).y() <= margin + 2);
    }

    void navigationFromTheKeyboard() {
        ProgramScope scope;
        MainWindow w;
        w.buildNavBar();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int item = 1; item <= 6; ++item) {
            // The tooltip names the key.
            QVERIFY2(w.navBar()->itemToolTip(item).contains(QStringLiteral("Alt+%1").arg(item)),
                     qPrintable(w.navBar()->itemToolTip(item)));
        }
        // Alt+4 acts like a click on item 4: the collect tab, the shop banner, and the GBK mode
        // "店铺".
        QTest::keyClick(&w, Qt::Key_4, Qt::AltModifier);
        QCOMPARE(w.pages()->currentIndex(), int(MainWindow::CollectPageIndex));
        QCOMPARE(w.bannerName(), QStringLiteral("banner_shop"));
        QCOMPARE(app::State().InputMode(), platform::Gbk("店铺"));
        QTest::keyClick(&w, Qt::Key_5, Qt::AltModifier);
        QCOMPARE(w.pages()->currentIndex(), int(MainWindow::SettingsPageIndex));
        // Alt+7 is "退出系统": the question, answered "取 消" here.
        const int asked = gui::ExitConfirmWindow::askedCount();
        // Answered "cancel", the question is asked once more, but exitRequested must stay silent.
        gui::ExitConfirmWindow::setNextAnswer(false);
        QSignalSpy exit(&w, &MainWindow::exitRequested);
        QTest::keyClick(&w, Qt::Key_7, Qt::AltModifier);
        QCOMPARE(gui::ExitConfirmWindow::askedCount(), asked + 1);
        QCOMPARE(exit.count(), 0);
    }

    void defaultSizeShowsEveryColumnAndFitsASmallScreen() {
        ProgramScope scope;
        MainWindow w;
        w.buildNavBar();
        w.resize(703, 618);  // as the start-up leaves it
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.navigate(4);
        // Nothing is squeezed below its minimum, and a 1366 x 768 screen
        // (less its panel and the title bar) holds the window.
        QVERIFY(w.minimumSizeHint().width() <= w.width());
        QVERIFY(w.minimumSizeHint().height() <= w.height());
        // 80 pixels come off the 768 screen height for the panel and the title bar.
        QVERIFY(w.width() <= 1366 && w.height() <= 768 - 80);
        QTableView* list = w.collectPage()->listView();
        // A column counts as visible only when its whole section lies inside the viewport, from
        // its left position to its position plus its size.
        auto visible = [&](int column) {
            const QHeaderView* header = list->horizontalHeader();
            return header->sectionViewportPosition(column) >= 0 &&
                   header->sectionViewportPosition(column) + header->sectionSize(column) <=
                       list->viewport()->width();
        };
        for (int column : {app::kName, app::kPrice, app::kId}) QVERIFY(visible(column));
        // A wider window gives the room to the names; the rest stays in sight.
        const int nameWidth = list->columnWidth(app::kName);
        w.resize(1200, 700);
        // QTRY_VERIFY waits for the column widths to follow the resize. More than 300 of the 497
        // extra pixels must go to the name column.
        QTRY_VERIFY(list->columnWidth(app::kName) > nameWidth + 300);
        for (int column : {app::kName, app::kPrice, app::kId}) QVERIFY(visible(column));
    }

    void secondClickKeepsTypedAddress() {
        ProgramScope scope;
        MainWindow w;
        w.buildNavBar();
        w.resize(703, 618);
        auto* box = w.findChild<QLineEdit*>(QStringLiteral("编辑框1"));
        // Text typed before any mode is chosen is replaced by the prompt on the first click. After
        // that, only a different mode resets the box.
        box->setText("typed before");
        Click(w, 2);
        QCOMPARE(box->text(), QStringLiteral("请输入宝贝地址"));
        box->setText("https://item.taobao.com/item.htm?id=1");
        Click(w, 2);
        QCOMPARE(box->text(), QStringLiteral("https://item.taobao.com/item.htm?id=1"));
        Click(w, 5);  // another page does not change the mode
        Click(w, 2);
        QCOMPARE(box->text(), QStringLiteral("https://item.taobao.com/item.htm?id=1"));
        Click(w, 3);
        QCOMPARE(box->text(), QStringLiteral("请输入列表地址"));
        QCOMPARE(Find(w, "透明标签1"), QStringLiteral("列表地址："));
    }

    void otherItemNumbersDoNothing() {
        ProgramScope scope;
        MainWindow w;
        QSignalSpy exits(&w, &MainWindow::exitRequested);
        const int asked = gui::ExitConfirmWindow::askedCount();
        // Item numbers outside 1 to 7 are ignored: the page stays 0, no question is asked, and
        // nothing is signalled.
        for (int item : {0, 8, -1}) w.navigate(item);
        QCOMPARE(w.pages()->currentIndex(), 0);
        QCOMPARE(gui::ExitConfirmWindow::askedCount(), asked);
        QCOMPARE(exits.count(), 0);
    }

    void exitItemAsksAndOnlyConfirmEnds() {
        ProgramScope scope;
        MainWindow w;
        w.buildNavBar();
        w.resize(703, 618);
        QSignalSpy exits(&w, &MainWindow::exitRequested);
        const int asked = gui::ExitConfirmWindow::askedCount();
        // The first click, answered "cancel", only asks the question. The second, answered
        // "confirm", emits exitRequested exactly once.
        gui::ExitConfirmWindow::setNextAnswer(false);
        Click(w, 7);
        QCOMPARE(gui::ExitConfirmWindow::askedCount(), asked + 1);
        QCOMPARE(exits.count(), 0);
        gui::ExitConfirmWindow::setNextAnswer(true);
        Click(w, 7);
        QCOMPARE(exits.count(), 1);
    }

    void exitConfirmWindowTexts() {
        gui::ExitConfirmWindow dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("退出程序？"));
        QStringList texts;
        for (auto* label : dialog.findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("你是否确定退出程序！")));
        QStringList buttons;
        for (auto* b : dialog.findChildren<QPushButton*>()) buttons << b->text();
        QCOMPARE(buttons, (QStringList{"确 定", "取 消"}));
    }

    void closeBoxHidesAndTrayRestores_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("restores");
        // A D-Bus notification area reports a click as Trigger only.
        QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("double-click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
    }

    void closeBoxHidesAndTrayRestores() {
        QFETCH(int, reason);
        QFETCH(bool, restores);
        ProgramScope scope;
        // Forcing availability to 1 means a notification area is assumed. The close box then hides
        // the window without asking, and close() returns false because the close event is refused.
        MainWindow::setTrayAvailableOverride(1);
        MainWindow w;
        w.createTrayIcon();
        QCOMPARE(w.trayIcon()->toolTip(), QStringLiteral("Velmora V3.16"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int asked = gui::ExitConfirmWindow::askedCount();
        QVERIFY(!w.close());  // refused
        QVERIFY(!w.isVisible());
        QCOMPARE(gui::ExitConfirmWindow::askedCount(), asked);
        // Minimizing before hiding checks that a restore also clears the minimized state, not just
        // visibility.
        w.showMinimized();
        w.hide();
        // Emitting activated directly stands in for the user clicking the tray icon. Trigger and
        // DoubleClick restore the window, while Context leaves it hidden.
        emit w.trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(w.isVisible(), restores);
        if (restores) QVERIFY(!(w.windowState() & Qt::WindowMinimized));
        MainWindow::setTrayAvailableOverride(-1);
    }

    void trayMenuShowsTheWindowAndOffersExit() {
        ProgramScope scope;
        MainWindow::setTrayAvailableOverride(1);
        MainWindow w;
        w.createTrayIcon();
        QSignalSpy exits(&w, &MainWindow::exitRequested);
        QCOMPARE(w.trayMenu()->title(), QStringLiteral("系统菜单"));
        QStringList captions;
        for (QAction* a : w.trayMenu()->actions()) captions << a->text();
        QCOMPARE(captions, (QStringList{"显示主窗口", "退出程序"}));
        w.hide();
        // The first menu action shows the window. The last action asks the exit question, so only
        // a confirmed answer emits exitRequested.
        w.trayMenu()->actions().first()->trigger();
        QVERIFY(w.isVisible());
        QAction* exit = w.trayMenu()->actions().last();
        gui::ExitConfirmWindow::setNextAnswer(false);
        exit->trigger();
        QCOMPARE(exits.count(), 0);
        gui::ExitConfirmWindow::setNextAnswer(true);
        exit->trigger();
        QCOMPARE(exits.count(), 1);
        MainWindow::setTrayAvailableOverride(-1);
    }

    // "使用说明" and the badge hand the browser a file holding the bundled
    // page: an installed program's own copy (run this binary from
    // <prefix>/bin beside <prefix>/share/velmora/help to see that side), else
    // one copied out of the resources.
    void manualAndBadgeOpenTheBundledPages() {
        ProgramScope scope;
        MainWindow w;
        OpenedUrls opened;
        auto* manual = w.findChild<QPushButton*>(QStringLiteral("按钮2"));
        auto* badge = w.findChild<QLabel*>(QStringLiteral("动画框1"));
        QVERIFY(manual && badge);
        QTest::mouseClick(manual, Qt::LeftButton);
        QTest::mouseClick(badge, Qt::LeftButton);
        QCOMPARE(opened.urls.size(), 2);
        // An empty InstalledDataDirectory means the binary is not running from an install. In that
        // case only the file name and contents are checked, not where the file lives.
        const auto installed = app::InstalledDataDirectory();
        const QStringList pages = {"help.html", "contact.html"};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(opened.urls[i].isLocalFile());
            const QString file = opened.urls[i].toLocalFile();
            QVERIFY2(file.endsWith(pages[i]), qPrintable(file));
            if (!installed.empty()) {
                QVERIFY2(file.startsWith(QFile::decodeName(installed.c_str())), qPrintable(file));
            }
            QFile page(file), bundled(QStringLiteral(":/html/") + pages[i]);
            QVERIFY(page.open(QIODevice::ReadOnly) && bundled.open(QIODevice::ReadOnly));
            // Either way, the opened file must hold exactly the bytes of the matching resource
            // under :/html/.
            QCOMPARE(page.readAll(), bundled.readAll());
        }
    }

    void closeBoxWithoutNotificationAreaAsks() {
        ProgramScope scope;
        // Forcing availability to 0 means there is no notification area. The close box must then
        // ask: a cancelled close keeps the window shown and returns false, and a confirmed one
        // emits exitRequested.
        MainWindow::setTrayAvailableOverride(0);
        MainWindow w;
        w.createTrayIcon();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy exits(&w, &MainWindow::exitRequested);
        const int asked = gui::ExitConfirmWindow::askedCount();
        gui::ExitConfirmWindow::setNextAnswer(false);
        QVERIFY(!w.close());
        QCOMPARE(gui::ExitConfirmWindow::askedCount(), asked + 1);
        QVERIFY(w.isVisible());  // cancelled: the window stays
        gui::ExitConfirmWindow::setNextAnswer(true);
        w.close();
        QCOMPARE(exits.count(), 1);
        MainWindow::setTrayAvailableOverride(-1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
