/*
 * Builds the program's main window: a header holding the navigation bar, a banner with a line of
 * text, and four pages in a tab widget (start, collect, settings, help). navigate turns a
 * navigation item from 1 to 7 into a row of NavTable, which sets the banner, the page and, for the
 * three collect modes, the address label, the prompt and the input mode; item 7 asks before
 * exiting. Closing the window hides it when a tray icon is shown and a notification area exists,
 * and otherwise asks the same question. Bundled help and contact pages are opened in the system
 * browser.
 */
#include "gui/MainWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/ProgramDir.h"
#include "gui/CollectPage.h"
#include "gui/Dialogs.h"
#include "gui/ExitConfirmWindow.h"
#include "gui/GuiText.h"
#include "gui/IntakeController.h"
#include "gui/NavBar.h"
#include "gui/SettingsPage.h"

namespace velmora::gui {
namespace {

// -1 leaves the decision to the system; 0 or above overrides it, with 0 meaning no notification
// area.
int g_trayOverride = -1;

// A label that reports clicks: the contact badge.
class ClickableLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    // Fires on the release of any mouse button.
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onClick) onClick();
    }
};

// A bundled page as a file the system browser can show: an installed
// program has the pages among its shared files; otherwise the page is copied
// out of the resources.
QUrl ExtractPage(const QString& name) {
    const auto shared = app::InstalledDataDirectory();
    // An empty directory means there are no installed shared files, so the resource copy below is
    // used.
    if (!shared.empty()) {
        const QString installed =
            QDir(QFile::decodeName((shared / "help").c_str())).filePath(name);
        if (QFile::exists(installed)) return QUrl::fromLocalFile(installed);
    }
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const QString target = QDir(dir).filePath(QStringLiteral("velmora-") + name);
    // QFile::copy does not overwrite an existing file, so the old copy is removed first; otherwise
    // a stale page would be shown.
    QFile::remove(target);
    QFile::copy(QStringLiteral(":/html/") + name, target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    return QUrl::fromLocalFile(target);
}

// Opens a bundled page in the system's browser, or says why not.
void OpenPage(QWidget* parent, const QString& name) {
    const QUrl page = ExtractPage(name);
    Desktop::open(parent, page,
                  QStringLiteral("没有找到打开网页的程序，请在浏览器中打开：\n%1").arg(page.toLocalFile()));
}

struct NavEntry {
    const char* picture;
    QString caption;
    QString banner;  // empty: the item has no banner
    QString bannerText;
    int page;  // -1: no page
    QString addressLabel;
    QString prompt;
    QString mode;
};

// Row i describes navigation item i+1. page is the tab index, and -1 is used only by the exit row,
// which navigate handles before reading the table. Only the three collect rows carry a mode, label
// and prompt.
const std::array<NavEntry, 7>& NavTable() {
    static const std::array<NavEntry, 7> table = {{
        {"nav_start", QStringLiteral("开始页面"), "banner_start", QString(), 0, {}, {}, {}},
        {"nav_single", QStringLiteral("单个采集"), "banner_single",
         QStringLiteral(
             "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个"),
         1, QStringLiteral("宝贝地址："), QStringLiteral("请输入宝贝地址"), QStringLiteral("单品")},
        {"nav_list", QStringLiteral("列表采集"), "banner_list",
         QStringLiteral(
             "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集"),
         1, QStringLiteral("列表地址："), QStringLiteral("请输入列表地址"), QStringLiteral("列表")},
        {"nav_shop", QStringLiteral("店铺采集"), "banner_shop",
         QStringLiteral(
             "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集"),
         1, QStringLiteral("店铺地址："), QStringLiteral("请输入店铺地址"), QStringLiteral("店铺")},
        {"nav_settings",
         QStringLiteral("下载配置"),
         "banner_settings",
         QStringLiteral("可以对采集的一些信息进行设置"),
         2,
         {},
         {},
         {}},
        {"nav_help", QStringLiteral("使用帮助"), "banner_help", QString(), 3, {}, {}, {}},
        {"nav_exit", QStringLiteral("退出系统"), QString(), QString(), -1, {}, {}, {}},
    }};
    return table;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("MainWindow");
    setWindowTitle(QStringLiteral("Velmora V3.16"));
    resize(703, 668);

    auto* header = new QWidget(this);
    header->setObjectName("透明标签3");
    header->setFixedHeight(64);
    navBar_ = new NavBar(header);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(4, 3, 4, 3);
    headerLayout->addWidget(navBar_);
    headerLayout->addStretch();
    connect(navBar_, &NavBar::itemClicked, this, &MainWindow::navigate);

    auto* rule = new QFrame(this);
    rule->setObjectName("画板3");
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(2);

    banner_ = new QLabel(this);
    banner_->setObjectName("画板8");
    banner_->setFixedHeight(38);
    // Shown at its own size from the left; a wider window continues it in
    // the colour of its right edge instead of stretching it.
    banner_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    banner_->setAutoFillBackground(true);
    // A narrower window crops the picture; it never sets the window's width.
    banner_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    bannerText_ = new QLabel(banner_);
    bannerText_->setObjectName("透明标签14");
    bannerText_->setGeometry(kBannerTextLeft, 10, 528, 24);
    bannerText_->setStyleSheet(QStringLiteral("color: #203040;"));
    // The filter lets a resize of the banner fit its text again.
    banner_->installEventFilter(this);

    pages_ = new QTabWidget(this);
    pages_->setObjectName("高级选择夹1");
    collect_ = new CollectPage(pages_);
    // The controller takes the collect page as its QObject parent, so the page owns it and no
    // pointer is kept here.
    new IntakeController(collect_);
    settings_ = new SettingsPage(pages_);
    connect(settings_, &SettingsPage::connectionSettingsClicked, this,
            &MainWindow::connectionSettingsRequested);
    pages_->addTab(createStartPage(), QStringLiteral("开始"));
    pages_->addTab(collect_, QStringLiteral("采集"));
    pages_->addTab(settings_, QStringLiteral("配置"));
    pages_->addTab(createHelpPage(), QStringLiteral("帮助"));
    // The tab headers stay visible until hideTabHeaders is called; the navigation bar then does
    // the switching.
    pages_->setCurrentIndex(StartPage);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(rule);
    layout->addWidget(banner_);
    layout->addSpacing(4);
    layout->addWidget(pages_, 1);

    // The navigation items from the keyboard: Alt+1 … Alt+7.
    for (int item = 1; item <= kNavItems; ++item) {
        auto* shortcut = new QShortcut(NavShortcut(item), this);
        // WindowShortcut makes the keys work from any widget in this window, including the address
        // box.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, item] { navigate(item); });
    }
}

QKeySequence MainWindow::NavShortcut(int item) {
    // Item 1 maps to Key_1, item 7 to Key_7, because the digit key codes follow one another from
    // Key_0.
    return QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + item));
}

QWidget* MainWindow::createStartPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("开始");
    auto* intro = new QTextBrowser(page);
    intro->setObjectName("编辑框7");
    intro->setMaximumHeight(92);
    intro->setPlainText(QStringLiteral(
        "Velmora 把淘宝、天猫上已有的宝贝复制成淘宝助理可以导入的数据包。\n"
        "在“单个采集”“列表采集”“店铺采集”中输入地址把宝贝加入列表，在“下载配置”中设置图片、"
        "价格和数据包格式，然后在采集页面点“生成数据包”。"));
    auto* news = new QTextBrowser(page);
    news->setObjectName("超文本浏览框1");
    // With link opening turned off, clicking a link in the news page does not navigate the browser
    // box away from it.
    news->setOpenLinks(false);
    news->setSource(QUrl(QStringLiteral("qrc:/html/news.html")));
    auto* manual = new QPushButton(QStringLiteral("使用说明"), page);
    manual->setObjectName("按钮2");
    manual->setToolTip(QStringLiteral("在浏览器中打开使用说明"));
    connect(manual, &QPushButton::clicked, this,
            [this] { OpenPage(this, QStringLiteral("help.html")); });
    auto* openPackage = new QPushButton(QStringLiteral("打开数据包…"), page);
    openPackage->setObjectName("打开数据包");
    openPackage->setToolTip(QStringLiteral("查看一个数据包里的宝贝、图片和问题"));
    connect(openPackage, &QPushButton::clicked, collect_, &CollectPage::openPackage);
    auto* badge = new ClickableLabel(page);
    badge->setObjectName("动画框1");
    badge->setCursor(Qt::PointingHandCursor);
    badge->setToolTip(QStringLiteral("联系我们"));
    badge->onClick = [this] { OpenPage(this, QStringLiteral("contact.html")); };
    badge_ = badge;

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(manual);
    bottom->addWidget(openPackage);
    bottom->addStretch();
    bottom->addWidget(badge);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(intro);
    layout->addWidget(createTrialPanel(page));
    layout->addWidget(news, 1);
    layout->addLayout(bottom);
    return page;
}

QWidget* MainWindow::createTrialPanel(QWidget* page) {
    trialPanel_ = new QWidget(page);
    trialPanel_->setObjectName(QStringLiteral("试用店铺"));
    trialLine_ = new QLabel(trialPanel_);
    trialShops_ = new QLabel(trialPanel_);
    trialShops_->setObjectName(QStringLiteral("试用店铺地址"));
    trialShops_->setWordWrap(true);
    trialShops_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse);
    // navigate runs first because it may put the mode's prompt into the address box; setting the
    // shop afterwards keeps the shop address in the box.
    connect(trialShops_, &QLabel::linkActivated, this, [this](const QString& shop) {
        navigate(4);  // "店铺采集"
        collect_->addressBox()->setText(shop);
    });
    auto* connection = new QPushButton(QStringLiteral("连接设置…"), trialPanel_);
    connection->setObjectName(QStringLiteral("连接设置"));
    connect(connection, &QPushButton::clicked, this, &MainWindow::connectionSettingsRequested);
    auto* row = new QHBoxLayout;
    row->addWidget(trialLine_, 1);
    row->addWidget(connection);
    auto* layout = new QVBoxLayout(trialPanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(trialShops_);
    trialPanel_->hide();
    return trialPanel_;
}

void MainWindow::setTrialShops(const QStringList& shops, const QString& line) {
    QStringList links;
    for (const QString& shop : shops) {
        // The shop text is HTML-escaped both in the link target and in the shown text, so
        // characters such as '&' or '"' cannot break the markup.
        links << QStringLiteral("<a href=\"%1\">%1</a>").arg(shop.toHtmlEscaped());
    }
    trialLine_->setText(line);
    trialShops_->setText(links.join(QStringLiteral("&nbsp;&nbsp; ")));
    // An empty list hides the whole panel, including the connection button.
    trialPanel_->setVisible(!shops.isEmpty());
}

QWidget* MainWindow::createHelpPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("帮助");
    auto* toolbar = new QToolBar(page);
    toolbar->setObjectName("工具条3");
    auto* help = new QTextBrowser(page);
    help->setObjectName("超文本浏览框2");
    help->setMinimumHeight(200);
    help->setSource(QUrl(QStringLiteral("qrc:/html/help.html")));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar);
    layout->addWidget(help, 1);
    return page;
}

void MainWindow::setBanner(const QString& name) {
    bannerName_ = name;
    const QPixmap picture(QStringLiteral(":/pictures/%1.png").arg(name));
    banner_->setPixmap(picture);
    if (!picture.isNull()) {
        const QImage image = picture.toImage();
        QPalette palette = banner_->palette();
        // With auto-fill on, the label's Window colour fills any width beyond the picture. Taking
        // the pixel at the right edge, half-way down, makes the banner appear to continue. A
        // picture that fails to load keeps the previous colour.
        palette.setColor(QPalette::Window, image.pixelColor(image.width() - 1, image.height() / 2));
        banner_->setPalette(palette);
    }
}

void MainWindow::setBannerText(const QString& text) {
    bannerFullText_ = text;
    fitBannerText();
}

void MainWindow::fitBannerText() {
    // The text ends inside the banner; a narrow window shows it cut short
    // with "…", the whole text as the tip.
    const int width = std::max(0, banner_->width() - kBannerTextLeft - 8);
    // Example: if the banner is 600 wide, the text gets 600 − kBannerTextLeft − 8 pixels; a banner
    // narrower than that sum gives width 0, which max keeps from going negative.
    bannerText_->resize(width, bannerText_->height());
    const QString shown =
        bannerText_->fontMetrics().elidedText(bannerFullText_, Qt::ElideRight, width);
    bannerText_->setText(shown);
    // The tooltip is set only when the text was cut, and is cleared otherwise so an old tip does
    // not linger.
    bannerText_->setToolTip(shown == bannerFullText_ ? QString() : bannerFullText_);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == banner_ && event->type() == QEvent::Resize) fitBannerText();
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showStartBanner() {
    setBanner(QStringLiteral("banner_start"));
}

void MainWindow::startBadge() {
    auto* timer = new QTimer(this);
    // The frame counter sits in a shared pointer so the copy of the lambda held by the connection
    // and the copy called once here share one count.
    auto frame = std::make_shared<int>(0);
    auto next = [this, frame] {
        // The frames cycle badge1, badge2, badge3 every 400 ms, and the first one is shown at once
        // instead of after the first tick.
        badge_->setPixmap(QPixmap(QStringLiteral(":/pictures/badge%1.png").arg(*frame + 1)));
        *frame = (*frame + 1) % 3;
    };
    next();
    connect(timer, &QTimer::timeout, this, next);
    timer->start(400);
}

void MainWindow::buildNavBar() {
    // Repeated calls do nothing once items exist, so the bar is never filled twice.
    if (navBar_->count() > 0) return;
    for (const NavEntry& entry : NavTable()) {
        navBar_->addItem(QPixmap(QStringLiteral(":/pictures/%1.png").arg(entry.picture)),
                         entry.caption);
        // The item number is the count after the add, so it is 1-based and matches navigate and
        // NavShortcut.
        const int item = navBar_->count();
        navBar_->setItemToolTip(item, QStringLiteral("%1（%2）")
                                          .arg(entry.caption,
                                               NavShortcut(item).toString(QKeySequence::NativeText)));
    }
    // The separator falls after item 5, setting the help and exit items apart from the others.
    navBar_->setSeparatorAfter(5);
}

void MainWindow::hideTabHeaders() {
    pages_->tabBar()->hide();
}

void MainWindow::navigate(int item) {
    // Numbers outside 1–7 are ignored, which also keeps the NavTable index in range.
    if (item < 1 || item > 7) return;
    if (item == 7) {
        confirmExit();
        return;
    }
    const NavEntry& entry = NavTable()[std::size_t(item - 1)];
    setBanner(entry.banner);
    setBannerText(entry.bannerText);
    pages_->setCurrentIndex(entry.page);
    // Rows without a mode, such as the start, settings and help rows, only switch the banner and
    // the page.
    if (entry.mode.isEmpty()) return;
    collect_->addressLabel()->setText(entry.addressLabel);
    const std::string mode = ToGbk(entry.mode);
    // The prompt replaces the box's text only when the mode changes, so going back to the same
    // mode keeps what the seller typed. The comparison must run before SetInputMode, or it would
    // always find the new mode.
    if (app::State().InputMode() != mode) collect_->addressBox()->setText(entry.prompt);
    app::State().SetInputMode(mode);
}

void MainWindow::confirmExit() {
    if (ExitConfirmWindow::ask(this)) emit exitRequested();
}

void MainWindow::restoreFromTray() {
    // Clearing the minimized flag before showNormal restores a window that was minimized as well
    // as one that was hidden; raise and activate then bring it to the front.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::setTrayAvailableOverride(int available) {
    g_trayOverride = available;
}

bool MainWindow::trayAvailable() {
    // The override from setTrayAvailableOverride wins when it is set; otherwise Qt is asked about
    // the notification area.
    return g_trayOverride >= 0 ? g_trayOverride != 0 : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::createTrayIcon() {
    // The icon and its menu are created only once; later calls return at once.
    if (tray_) return;
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setObjectName("TrayIcon");
    tray_->setToolTip(windowTitle());
    trayMenu_ = new QMenu(QStringLiteral("系统菜单"), this);
    trayMenu_->setObjectName("系统菜单");
    trayMenu_->addAction(QStringLiteral("显示主窗口"), this, &MainWindow::restoreFromTray);
    trayMenu_->addAction(QStringLiteral("退出程序"), this, &MainWindow::confirmExit);
    tray_->setContextMenu(trayMenu_);
    // A notification area on D-Bus (StatusNotifierItem: KDE, GNOME with
    // AppIndicator, Xfce) activates an icon with a single click and never
    // reports a double-click; the old X11 tray reports both.
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Either reason restores the window, so both kinds of notification area bring it
                // back.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    restoreFromTray();
                }
            });
    // Qt adds the icon again by itself when the desktop's panel restarts.
    tray_->show();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The event is always ignored: the window is either hidden or left open until the exit
    // question is answered and exitRequested is emitted.
    event->ignore();
    // Hidden without an icon to bring it back, the window could never be
    // shown or ended again; without a notification area ask instead.
    if (tray_ && trayAvailable()) {
        hide();
        return;
    }
    confirmExit();
}

void MainWindow::changeEvent(QEvent* event) {
    // The navigation bar is repainted when the window gains or loses activation, so its look
    // follows that change.
    if (event->type() == QEvent::ActivationChange) navBar_->update();
    QWidget::changeEvent(event);
}

}  // namespace velmora::gui
