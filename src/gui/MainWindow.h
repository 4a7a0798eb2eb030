#pragma once

#include <QKeySequence>
#include <QPixmap>
#include <QWidget>

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;
class QTextBrowser;

namespace velmora::gui {

class CollectPage;
class NavBar;
class SettingsPage;

// "Velmora V3.16": the header strip with the navigation bar, the banner and
// the four pages "开始", "采集", "配置", "帮助".
class MainWindow : public QWidget {
    Q_OBJECT
public:
    enum Page { StartPage = 0, CollectPageIndex = 1, SettingsPageIndex = 2, HelpPage = 3 };
    static constexpr int kNavItems = 7;
    // The key of navigation item 1..7.
    static QKeySequence NavShortcut(int item);

    explicit MainWindow(QWidget* parent = nullptr);

    // Start-up steps that need the credentials first.
    void showStartBanner();
    void startBadge();
    void buildNavBar();
    void createTrayIcon();
    void hideTabHeaders();

    NavBar* navBar() const { return navBar_; }
    QTabWidget* pages() const { return pages_; }
    CollectPage* collectPage() const { return collect_; }
    SettingsPage* settingsPage() const { return settings_; }
    // The banner's whole text; the label shows it cut to fit.
    QString bannerFullText() const { return bannerFullText_; }
    QString bannerName() const { return bannerName_; }
    QLabel* bannerText() const { return bannerText_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* trayMenu() const { return trayMenu_; }

    // The offline trial's shops on page "开始", each a link that fills the
    // address box of page "采集" (mode "店铺"), under `line`, with the
    // button "连接设置…"; an empty list hides them.
    void setTrialShops(const QStringList& shops, const QString& line);
    QLabel* trialShops() const { return trialShops_; }

    // Test seam: pretend the desktop has (or lacks) a notification area.
    static void setTrayAvailableOverride(int available);  // -1 asks the desktop
    static bool trayAvailable();

public slots:
    void navigate(int item);
    // "退出程序" and navigation item 7.
    void confirmExit();
    // The tray icon's click or double-click, and "显示主窗口" in its menu.
    void restoreFromTray();

signals:
    // The user confirmed "退出程序？": the program ends at once.
    void exitRequested();
    // "连接设置…" on page "配置" or beside the trial's shops.
    void connectionSettingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int kBannerTextLeft = 160;
    void setBanner(const QString& name);
    void setBannerText(const QString& text);
    void fitBannerText();
    QWidget* createStartPage();
    QWidget* createHelpPage();
    QWidget* createTrialPanel(QWidget* page);

    NavBar* navBar_;
    QLabel* banner_;
    QLabel* bannerText_;
    QString bannerFullText_;
    QString bannerName_;
    QTabWidget* pages_;
    CollectPage* collect_;
    SettingsPage* settings_;
    QLabel* badge_ = nullptr;
    QWidget* trialPanel_ = nullptr;
    QLabel* trialLine_ = nullptr;
    QLabel* trialShops_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
};

}  // namespace velmora::gui
