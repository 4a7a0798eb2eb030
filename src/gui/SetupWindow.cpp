/*
 * Builds the connection window from three choice groups (service address, own App Key, offline
 * trial) and a bottom row, and turns each button into a Choice kept in choice_. choose accepts the
 * dialog for every choice but Quit, which rejects it; closing the window or Esc also leaves Quit.
 * The caller reads choice() and the boxes and may show the window again through setWaiting,
 * setCause and setProblem, while done and showEvent carry its position from one showing to the
 * next. While a status is set, the choice groups and the quit button are disabled and the status
 * and 取消 show.
 */
#include "gui/SetupWindow.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora::gui {
namespace {

// Each button's object name is its caption; with auto-default off no button becomes the dialog's
// default, so Enter in a box presses none, and Enter in the service box reaches 重试 through its own
// connection.
QPushButton* Button(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(caption);
    button->setAutoDefault(false);
    return button;
}

// The box's object name and accessible name are both `name`.
QLineEdit* Box(const QString& name, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setAccessibleName(name);
    return box;
}

}  // namespace

SetupWindow::SetupWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("SetupWindow");
    setWindowTitle(QStringLiteral("连接设置"));
    setMinimumWidth(520);
    // Modal while it waits too (shown without exec()): nothing may start a
    // job while the credentials are being replaced.
    setWindowModality(Qt::ApplicationModal);

    cause_ = new QLabel(this);
    cause_->setObjectName("原因");
    cause_->setWordWrap(true);
    cause_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problem_ = new QLabel(this);
    problem_->setObjectName("问题");
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #b00020;"));
    // Hidden until setProblem gets non-empty text.
    problem_->hide();

    auto* serviceGroup = new QGroupBox(QStringLiteral("服务地址"), this);
    service_ = Box(QStringLiteral("服务地址"), serviceGroup);
    service_->setPlaceholderText(QStringLiteral("http://… 、https://… 或 file://…"));
    auto* retry = Button(QStringLiteral("重试"), serviceGroup);
    retry->setToolTip(QStringLiteral("从这个地址读取凭据；读到时保存到 options.ini"));
    auto* serviceRow = new QHBoxLayout(serviceGroup);
    serviceRow->addWidget(service_, 1);
    serviceRow->addWidget(retry);

    QGroupBox* keyGroup = buildKeyGroup();

    auto* trialGroup = new QGroupBox(QStringLiteral("离线试用"), this);
    auto* trialText = new QLabel(trialGroup);
    trialText->setWordWrap(true);
    trialText->setText(
        QStringLiteral("启动自带的模拟市场（velmora-sim），用模拟的店铺和宝贝试用全部功能。"
                       "不改变服务地址和 App Key。"));
    auto* trial = Button(QStringLiteral("离线试用"), trialGroup);
    auto* trialRow = new QHBoxLayout(trialGroup);
    trialRow->addWidget(trialText, 1);
    trialRow->addWidget(trial);

    wait_ = new QLabel(this);
    wait_->setObjectName(QStringLiteral("等待"));
    cancel_ = Button(QStringLiteral("取消"), this);
    quit_ = Button(QStringLiteral("退出"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(wait_);
    bottom->addStretch();
    bottom->addWidget(cancel_);
    bottom->addWidget(quit_);
    // These run before choices_ is filled, so setWaiting only hides the status and 取消 here and
    // enables nothing; setOwnKey hides the key line and 删除 until a key is set.
    setWaiting(QString());
    setOwnKey(QString());
    // The widgets setWaiting disables; 取消 is not among them, so it stays usable while waiting.
    choices_ = {serviceGroup, keyGroup, trialGroup, quit_};

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cause_);
    layout->addWidget(problem_);
    layout->addWidget(serviceGroup);
    layout->addWidget(keyGroup);
    layout->addWidget(trialGroup);
    layout->addLayout(bottom);

    // 重试 is chosen both by its button and by Enter in the service box.
    connect(retry, &QPushButton::clicked, this, [this] { choose(Choice::Retry); });
    connect(service_, &QLineEdit::returnPressed, this, [this] { choose(Choice::Retry); });
    connect(trial, &QPushButton::clicked, this, [this] { choose(Choice::OfflineTrial); });
    connect(quit_, &QPushButton::clicked, this, [this] { choose(Choice::Quit); });
    // Closing the window (or Esc) is "退出".
    connect(this, &QDialog::rejected, this, [this] { choice_ = Choice::Quit; });
}

QGroupBox* SetupWindow::buildKeyGroup() {
    auto* keyGroup = new QGroupBox(QStringLiteral("使用自己的 App Key"), this);
    appKey_ = Box(QStringLiteral("App Key"), keyGroup);
    appSecret_ = Box(QStringLiteral("App Secret"), keyGroup);
    // Typed once, never shown again: no echo, no copy out of the box.
    appSecret_->setEchoMode(QLineEdit::Password);
    auto* useKey = Button(QStringLiteral("保存并使用"), keyGroup);
    useKey->setToolTip(
        QStringLiteral("保存到程序目录的 options/appjiami3.xml（只有本用户可读）并使用"));
    ownKey_ = new QLabel(keyGroup);
    ownKey_->setObjectName(QStringLiteral("当前 App Key"));
    removeKey_ = Button(QStringLiteral("删除"), keyGroup);
    removeKey_->setToolTip(QStringLiteral("删除保存的 App Key，改用服务地址的预定信息"));
    auto* ownRow = new QHBoxLayout;
    ownRow->addWidget(ownKey_, 1);
    ownRow->addWidget(removeKey_);
    auto* keyForm = new QFormLayout(keyGroup);
    keyForm->addRow(ownRow);
    keyForm->addRow(QStringLiteral("App Key："), appKey_);
    keyForm->addRow(QStringLiteral("App Secret："), appSecret_);
    keyForm->addRow(QString(), useKey);
    connect(useKey, &QPushButton::clicked, this, [this] { choose(Choice::OwnKey); });
    connect(removeKey_, &QPushButton::clicked, this, [this] { choose(Choice::RemoveOwnKey); });
    return keyGroup;
}

void SetupWindow::choose(Choice choice) {
    choice_ = choice;
    // Quit rejects and every other choice accepts, so exec() returns Accepted exactly when
    // something is to be carried out.
    if (choice == Choice::Quit) {
        reject();
    } else {
        accept();
    }
}

void SetupWindow::done(int result) {
    // The position is taken on every close, whatever the result, and placed_ tells showEvent one
    // exists; before the first close the desktop places the window.
    lastPos_ = pos();
    placed_ = true;
    QDialog::done(result);
}

void SetupWindow::showEvent(QShowEvent* event) {
    // Shown again after a choice: where the seller last saw it, not where
    // the desktop would place a new window.
    if (placed_) move(lastPos_);
    QDialog::showEvent(event);
}

void SetupWindow::setRuntime(bool runtime) {
    // Only the caption changes; the button still chooses Quit.
    quit_->setText(runtime ? QStringLiteral("关闭") : QStringLiteral("退出"));
}

QString SetupWindow::MaskedKey(const QString& appKey) {
    // Keys of four characters or fewer become all "*" ("abcd" gives "****", empty gives empty);
    // longer ones keep two characters at each end, e.g. "abcdef" gives "ab**ef".
    if (appKey.size() <= 4) return QString(appKey.size(), u'*');
    return appKey.left(2) + QString(appKey.size() - 4, u'*') + appKey.right(2);
}

void SetupWindow::setOwnKey(const QString& appKey) {
    // An empty key clears and hides both the key line and 删除.
    ownKey_->setText(appKey.isEmpty() ? QString()
                                      : QStringLiteral("正在使用：%1").arg(MaskedKey(appKey)));
    ownKey_->setVisible(!appKey.isEmpty());
    removeKey_->setVisible(!appKey.isEmpty());
}

void SetupWindow::setWaiting(const QString& status) {
    const bool waiting = !status.isEmpty();
    wait_->setText(status);
    wait_->setVisible(waiting);
    cancel_->setVisible(waiting);
    for (QWidget* choice : choices_) choice->setEnabled(!waiting);
    // No exec() is needed to show it here, since the ApplicationModal set in the constructor still
    // holds; an empty status never hides the window.
    if (waiting && !isVisible()) show();
}

void SetupWindow::setCause(const QString& text) {
    cause_->setText(text);
}

void SetupWindow::setService(const QString& address) {
    service_->setText(address);
}

void SetupWindow::setProblem(const QString& text) {
    problem_->setText(text);
    problem_->setVisible(!text.isEmpty());
}

QString SetupWindow::service() const {
    // Trimmed, as are appKey() and the secret, so blanks around a pasted value do not reach the
    // caller.
    return service_->text().trimmed();
}

QString SetupWindow::appKey() const {
    return appKey_->text().trimmed();
}

QString SetupWindow::takeAppSecret() {
    QString secret = appSecret_->text().trimmed();
    // The field is emptied so the secret stays nowhere in the window once taken; a second call
    // returns an empty string.
    appSecret_->clear();
    return secret;
}

}  // namespace velmora::gui
