/*
 * Builds the settings page from four group boxes and keeps the shared settings store in step with
 * it. Every check box, the fail-mode list, the price, stock and replace boxes and the 4.X choice
 * call publish on each change, which hands a fresh settings() snapshot to app::CurrentSettings().
 * setSettings fills the boxes while loading_ holds publishing back, then publishes once. load runs
 * LoadSettings over the page's current values and passes the result through setSettings. The proxy
 * box stays out of that path: its text reaches the state and options.ini only through save, its
 * stored password shown masked by MaskedProxy and restored by UnmaskedProxy.
 */
#include "gui/SettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/ProgramDir.h"
#include "app/SettingsFile.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "platform/HttpTransfer.h"
#include "platform/Profile.h"
#include "platform/Text.h"

namespace velmora::gui {
namespace {

// A width of 0 or less leaves the box's width unlimited; any other value caps it (60 for the price
// and stock boxes, 40 for the decimals).
QLineEdit* Edit(const char* name, const QString& text, QWidget* parent, int width = 0) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromUtf8(name));
    if (width > 0) edit->setMaximumWidth(width);
    return edit;
}

QCheckBox* Check(const char* name, const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromUtf8(name));
    return box;
}

QLabel* Label(const QString& text, QWidget* parent) {
    return new QLabel(text, parent);
}

// Written by MaskedProxy in place of a password, and looked for by UnmaskedProxy to tell an
// untouched field from a retyped one.
constexpr std::string_view kMaskedPassword = "******";

// The proxy address with its password masked: the page never shows it. The
// log-on ends at the last "@" (a host holds none), so a password holding
// "/" or "@" is masked whole.
std::string MaskedProxy(std::string_view proxy) {
    // The log-on is searched only after "://", so the colon of "http:" is not taken for the
    // user/password colon; with no scheme the search starts at 0.
    const std::size_t scheme = proxy.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t at = proxy.rfind('@');
    // No "@" after the scheme means no log-on, and the address is shown unchanged.
    if (at == std::string_view::npos || at < start) return std::string(proxy);
    const std::size_t colon = proxy.substr(start, at - start).find(':');
    if (colon == std::string_view::npos) return std::string(proxy);
    return std::string(proxy.substr(0, start + colon + 1)) + std::string(kMaskedPassword) +
           std::string(proxy.substr(at));
}

// The field's text back as the address to store: a masked password that was
// not retyped stays the stored one.
std::string UnmaskedProxy(const std::string& field, const std::string& stored) {
    if (field.find(kMaskedPassword) == std::string::npos || MaskedProxy(stored) != field)
        return field;
    return stored;
}

}  // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName("配置");
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName("选择夹2");
    auto* tab = new QWidget(tabs);
    tabs->addTab(tab, QStringLiteral("宝贝采集设置"));

    auto* tabLayout = new QVBoxLayout(tab);
    // A braced list is evaluated left to right, so the groups are built, and stacked top to
    // bottom, in this order.
    for (QGroupBox* group : {buildPictureGroup(tab), buildInfoGroup(tab), buildReplaceGroup(tab),
                             buildOutputGroup(tab)}) {
        tabLayout->addWidget(group);
    }
    tabLayout->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(tabs);
    // publishEveryChange must follow the four builders, which set the widget pointers it connects;
    // the publish after it hands the page's starting values to the store even before load runs.
    publishEveryChange();
    publish();
}

QGroupBox* SettingsPage::buildPictureGroup(QWidget* tab) {
    auto* pictures = new QGroupBox(QStringLiteral("宝贝图片选项"), tab);
    downloadPictures_ = Check("选择框6", QStringLiteral("下载描述图片"), pictures);
    taobaoOnly_ = Check("选择框7", QStringLiteral("只下载淘宝空间图片"), pictures);
    failMode_ = new QComboBox(pictures);
    failMode_->setObjectName("组合框1");
    for (const std::string& item : app::FailModeItems()) failMode_->addItem(FromGbk(item));
    // No entry is chosen until setSettings or load picks one, so settings() reports index -1 until
    // then.
    failMode_->setCurrentIndex(-1);
    // A screen reader names each box by what it holds; the labels beside
    // them are not their buddies.
    failMode_->setAccessibleName(QStringLiteral("描述图片下载失败处理方式"));
    auto* grid = new QGridLayout(pictures);
    grid->addWidget(downloadPictures_, 0, 0);
    grid->addWidget(taobaoOnly_, 0, 1);
    grid->addWidget(Label(QStringLiteral("（只有“下载描述图片”选择时才有效）"), pictures), 0, 2);
    grid->addWidget(Label(QStringLiteral("描述图片下载失败处理方式："), pictures), 1, 0);
    grid->addWidget(failMode_, 1, 1);
    grid->addWidget(Label(QStringLiteral("（建议选择带删除的选项）"), pictures), 1, 2);
    // The source shop's links lead buyers away from the seller's listing.
    stripLinks_ = Check("去除链接", QStringLiteral("去除描述中的链接"), pictures);
    stripLinks_->setAccessibleName(QStringLiteral("去除描述中的链接"));
    // Beside the fail mode: a row of its own would make the page, and with
    // it the window, taller than its 618 pixels.
    grid->addWidget(stripLinks_, 1, 3);
    // Column 3 takes the spare width, so the first three columns keep their natural size.
    grid->setColumnStretch(3, 1);
    return pictures;
}

QGroupBox* SettingsPage::buildInfoGroup(QWidget* tab) {
    auto* info = new QGroupBox(QStringLiteral("宝贝信息选项"), tab);
    adjustPrice_ = Check("选择框1", QStringLiteral("价格调整"), info);
    // Starting values before load: 100 for the price box, 0 decimals, 100 for the stock.
    price_ = Edit("编辑框4", QStringLiteral("100"), info, 60);
    priceDecimals_ = Edit("编辑框6", QStringLiteral("0"), info, 40);
    uniformStock_ = Check("选择框2", QStringLiteral("库存统一为"), info);
    stock_ = Edit("编辑框5", QStringLiteral("100"), info, 60);
    price_->setAccessibleName(QStringLiteral("价格调整百分比"));
    priceDecimals_->setAccessibleName(QStringLiteral("价格保留小数位"));
    stock_->setAccessibleName(QStringLiteral("统一库存数量"));
    auto* row = new QHBoxLayout(info);
    row->addWidget(adjustPrice_);
    row->addWidget(price_);
    row->addWidget(Label(QStringLiteral("％ 保留小数位"), info));
    row->addWidget(priceDecimals_);
    row->addSpacing(24);
    row->addWidget(uniformStock_);
    row->addWidget(stock_);
    row->addStretch();
    return info;
}

QGroupBox* SettingsPage::buildReplaceGroup(QWidget* tab) {
    auto* replace = new QGroupBox(QStringLiteral("替换设置"), tab);
    auto* grid = new QGridLayout(replace);
    const char* findNames[3] = {"价格1", "价格2", "价格3"};
    const char* withNames[3] = {"价格11", "价格22", "价格33"};
    const QString titles[3] = {QStringLiteral("替换一："), QStringLiteral("替换二："),
                               QStringLiteral("替换三：")};
    // Three fixed find/replace pairs; find_ and replaceWith_ hold them under the same index that
    // settings() and setSettings use for s.find and s.replaceWith.
    for (int i = 0; i < 3; ++i) {
        QLineEdit* find = find_[std::size_t(i)] = Edit(findNames[i], QString(), replace);
        QLineEdit* with = replaceWith_[std::size_t(i)] = Edit(withNames[i], QString(), replace);
        find->setAccessibleName(titles[i] + QStringLiteral("要替换的文字"));
        with->setAccessibleName(titles[i] + QStringLiteral("替换成的文字"));
        grid->addWidget(Label(titles[i], replace), i, 0);
        grid->addWidget(find, i, 1);
        grid->addWidget(Label(QStringLiteral("-->"), replace), i, 2);
        grid->addWidget(with, i, 3);
    }
    auto* note = Label(QStringLiteral("说明： 替换只是简单的替换，比如QQ、手机号等\n"
                                      "替换的对象是 宝贝标题跟宝贝描述信息里面的内容"),
                       replace);
    // The note spans all three rows in column 4, which takes the spare width.
    grid->addWidget(note, 0, 4, 3, 1);
    grid->setColumnStretch(4, 1);
    return replace;
}

QGroupBox* SettingsPage::buildOutputGroup(QWidget* tab) {
    auto* output = new QGroupBox(QStringLiteral("生成选项"), tab);
    format4_ = new QRadioButton(QStringLiteral("生成淘宝助理4.X数据"), output);
    format4_->setObjectName("单选框1");
    format5_ = new QRadioButton(QStringLiteral("生成淘宝助理5.X数据"), output);
    format5_->setObjectName("单选框2");
    // 5.X stays the choice until setSettings sets one from s.format4.
    format5_->setChecked(true);
    // The marketplace refuses a title over 60 bytes; cutting is the seller's
    // choice, since the end of the title goes.
    cutTitle_ = Check("标题截断", QStringLiteral("标题超过60字节时自动截断"), output);
    cutTitle_->setAccessibleName(QStringLiteral("标题超过60字节时自动截断"));
    newOnly_ = Check("只复制新宝贝", QStringLiteral("只复制新宝贝"), output);
    newOnly_->setAccessibleName(QStringLiteral("只复制新宝贝"));
    newOnly_->setToolTip(QStringLiteral("保存文件夹里已有数据包中的宝贝不再复制"));
    auto* save = new QPushButton(QStringLiteral("保存配置"), output);
    save->setObjectName("按钮4");
    save->setMinimumSize(90, 30);
    connect(save, &QPushButton::clicked, this, &SettingsPage::save);
    proxy_ = Edit("代理服务器", QString(), output);
    proxy_->setAccessibleName(QStringLiteral("代理服务器"));
    proxy_->setToolTip(
        QStringLiteral("http://、https://、socks5:// 或 socks5h:// 开头，"
                       "可带 用户:密码@；留空时使用系统的代理变量"));
    proxy_->setPlaceholderText(QStringLiteral("留空：系统代理变量"));
    // The proxy the state holds is shown, masked, from construction on; load refreshes it.
    proxy_->setText(FromGbk(MaskedProxy(app::State().Services().proxy)));
    // The cut and the proxy get rows of their own so the page, and with it
    // the window, is no wider than the layout choice and the save button need.
    auto* grid = new QGridLayout(output);
    grid->addWidget(format4_, 0, 0);
    grid->addWidget(format5_, 0, 1);
    grid->addWidget(cutTitle_, 1, 0, 1, 2);
    grid->addWidget(newOnly_, 1, 2);
    grid->addWidget(Label(QStringLiteral("代理服务器："), output), 2, 0);
    grid->addWidget(proxy_, 2, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    // The save button spans rows 0 and 1 in column 3; the connection button takes row 2 of that
    // column below it.
    grid->addWidget(save, 0, 3, 2, 1, Qt::AlignVCenter);
    // Service address, own App Key and the offline trial, at any time.
    auto* connection = new QPushButton(QStringLiteral("连接设置…"), output);
    connection->setObjectName(QStringLiteral("连接设置"));
    // No taller than the proxy box beside it: the page, and with it the
    // window, keeps its height.
    connection->setFixedHeight(proxy_->sizeHint().height());
    connect(connection, &QPushButton::clicked, this, &SettingsPage::connectionSettingsClicked);
    grid->addWidget(connection, 2, 3);
    return output;
}

void SettingsPage::publishEveryChange() {
    // proxy_ is not connected here: its text takes effect only through save.
    for (QCheckBox* box :
         {downloadPictures_, taobaoOnly_, adjustPrice_, uniformStock_, cutTitle_, stripLinks_,
          newOnly_}) {
        connect(box, &QCheckBox::toggled, this, &SettingsPage::publish);
    }
    connect(failMode_, &QComboBox::currentIndexChanged, this, &SettingsPage::publish);
    for (QLineEdit* edit : {price_, priceDecimals_, stock_}) {
        connect(edit, &QLineEdit::textChanged, this, &SettingsPage::publish);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        connect(find_[i], &QLineEdit::textChanged, this, &SettingsPage::publish);
        connect(replaceWith_[i], &QLineEdit::textChanged, this, &SettingsPage::publish);
    }
    // format5_ needs no connection of its own: both radio buttons share the group box and exclude
    // each other, so checking either one toggles format4_.
    connect(format4_, &QRadioButton::toggled, this, &SettingsPage::publish);
}

app::Settings SettingsPage::settings() const {
    app::Settings s;
    s.downloadPictures = downloadPictures_->isChecked();
    s.taobaoOnly = taobaoOnly_->isChecked();
    // Whether the box is enabled is stored with its state, and setSettings restores it.
    s.taobaoOnlyEnabled = taobaoOnly_->isEnabled();
    s.adjustPrice = adjustPrice_->isChecked();
    s.uniformStock = uniformStock_->isChecked();
    s.failModeIndex = failMode_->currentIndex();
    // The text boxes go out as typed, converted with ToGbk; nothing here checks that they hold
    // numbers.
    s.price = ToGbk(price_->text());
    s.priceDecimals = ToGbk(priceDecimals_->text());
    s.stock = ToGbk(stock_->text());
    for (std::size_t i = 0; i < 3; ++i) {
        s.find[i] = ToGbk(find_[i]->text());
        s.replaceWith[i] = ToGbk(replaceWith_[i]->text());
    }
    s.format4 = format4_->isChecked();
    s.cutTitle = cutTitle_->isChecked();
    s.stripLinks = stripLinks_->isChecked();
    s.newOnly = newOnly_->isChecked();
    return s;
}

void SettingsPage::setSettings(const app::Settings& s) {
    // loading_ stops each setter's change signal from publishing a half-filled snapshot; the
    // single publish at the end hands over the whole of s.
    loading_ = true;
    downloadPictures_->setChecked(s.downloadPictures);
    taobaoOnly_->setChecked(s.taobaoOnly);
    taobaoOnly_->setEnabled(s.taobaoOnlyEnabled);
    adjustPrice_->setChecked(s.adjustPrice);
    uniformStock_->setChecked(s.uniformStock);
    failMode_->setCurrentIndex(s.failModeIndex);
    price_->setText(FromGbk(s.price));
    priceDecimals_->setText(FromGbk(s.priceDecimals));
    stock_->setText(FromGbk(s.stock));
    for (std::size_t i = 0; i < 3; ++i) {
        find_[i]->setText(FromGbk(s.find[i]));
        replaceWith_[i]->setText(FromGbk(s.replaceWith[i]));
    }
    (s.format4 ? format4_ : format5_)->setChecked(true);
    cutTitle_->setChecked(s.cutTitle);
    stripLinks_->setChecked(s.stripLinks);
    newOnly_->setChecked(s.newOnly);
    loading_ = false;
    publish();
}

void SettingsPage::load() {
    // The page's current values are the starting point LoadSettings works on; it also receives the
    // shared state, from which the proxy box is refreshed afterwards.
    app::Settings s = settings();
    app::LoadSettings(app::OptionsFilePath(), s, app::State());
    setSettings(s);
    proxy_->setText(FromGbk(MaskedProxy(app::State().Services().proxy)));
}

void SettingsPage::save() {
    // The proxy applies to every request from now on, and at the next start.
    app::Endpoints services = app::State().Services();
    // An untouched masked field yields the stored proxy; blanks are trimmed, and an empty result
    // is accepted without the address check.
    const std::string proxy =
        platform::TrimBlanks(UnmaskedProxy(ToGbk(proxy_->text()), services.proxy));
    // A rejected address stops the save before anything is written, the page's settings included.
    if (!proxy.empty() && !platform::IsProxyAddress(proxy)) {
        MessageBox::information(this,
                                QStringLiteral("代理服务器地址不正确，请填写 http://、https://、"
                                               "socks5:// 或 socks5h:// 开头的地址"),
                                QStringLiteral("提示"));
        return;
    }
    std::vector<platform::ProfileEntry> alsoWrite;
    // [SERVER] proxy is written only when the address differs from the one in use, in the same
    // SaveSettings call as the page's settings.
    if (proxy != services.proxy) alsoWrite.push_back({"SERVER", "proxy", proxy});
    const app::SaveOutcome outcome =
        app::SaveSettings(app::OptionsFilePath(), settings(), app::State(), std::move(alsoWrite));
    // A proxy the file did not take is not used either.
    if (proxy != services.proxy && outcome != app::SaveOutcome::WriteFailed) {
        // The state and the box change only when the address changed; the box then shows the new
        // address masked.
        services.proxy = proxy;
        app::State().SetServices(services);
        proxy_->setText(FromGbk(MaskedProxy(proxy)));
    }
    // The message depends on the outcome and on whether a copy job is running at this moment.
    const app::Notice notice = app::SaveNotice(outcome, app::State().copyJobRunning.load());
    MessageBox::information(this, FromGbk(notice.text), FromGbk(notice.title));
}

void SettingsPage::publish() {
    // Skipped while setSettings fills the page.
    if (!loading_) app::CurrentSettings().Set(settings());
}

}  // namespace velmora::gui
