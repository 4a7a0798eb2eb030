#include "gui/SetupWindow.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::gui {
namespace {

QPushButton* Button(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(caption);
    button->setAutoDefault(false);
    return button;
}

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

    cause_ = new QLabel(this);
    cause_->setObjectName("原因");
    cause_->setWordWrap(true);
    cause_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problem_ = new QLabel(this);
    problem_->setObjectName("问题");
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #b00020;"));
    problem_->hide();

    auto* serviceGroup = new QGroupBox(QStringLiteral("服务地址"), this);
    service_ = Box(QStringLiteral("服务地址"), serviceGroup);
    service_->setPlaceholderText(QStringLiteral("http://… 、https://… 或 file://…"));
    auto* retry = Button(QStringLiteral("重试"), serviceGroup);
    retry->setToolTip(QStringLiteral("从这个地址读取凭据；读到时保存到 options.ini"));
    auto* serviceRow = new QHBoxLayout(serviceGroup);
    serviceRow->addWidget(service_, 1);
    serviceRow->addWidget(retry);

    auto* keyGroup = new QGroupBox(QStringLiteral("使用自己的 App Key"), this);
    appKey_ = Box(QStringLiteral("App Key"), keyGroup);
    appSecret_ = Box(QStringLiteral("App Secret"), keyGroup);
    // Typed once, never shown again: no echo, no copy out of the box.
    appSecret_->setEchoMode(QLineEdit::Password);
    auto* useKey = Button(QStringLiteral("保存并使用"), keyGroup);
    useKey->setToolTip(
        QStringLiteral("保存到程序目录的 options/appjiami3.xml（只有本用户可读）并使用"));
    auto* keyForm = new QFormLayout(keyGroup);
    keyForm->addRow(QStringLiteral("App Key："), appKey_);
    keyForm->addRow(QStringLiteral("App Secret："), appSecret_);
    keyForm->addRow(QString(), useKey);

    auto* trialGroup = new QGroupBox(QStringLiteral("离线试用"), this);
    auto* trialText = new QLabel(
        QStringLiteral("启动自带的模拟市场（velmora-sim），用模拟的店铺和宝贝试用全部功能。"
                       "只用于这一次运行，不保存任何设置。"),
        trialGroup);
    trialText->setWordWrap(true);
    auto* trial = Button(QStringLiteral("离线试用"), trialGroup);
    auto* trialRow = new QHBoxLayout(trialGroup);
    trialRow->addWidget(trialText, 1);
    trialRow->addWidget(trial);

    auto* quit = Button(QStringLiteral("退出"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(quit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cause_);
    layout->addWidget(problem_);
    layout->addWidget(serviceGroup);
    layout->addWidget(keyGroup);
    layout->addWidget(trialGroup);
    layout->addLayout(bottom);

    connect(retry, &QPushButton::clicked, this, [this] { choose(Choice::Retry); });
    connect(service_, &QLineEdit::returnPressed, this, [this] { choose(Choice::Retry); });
    connect(useKey, &QPushButton::clicked, this, [this] { choose(Choice::OwnKey); });
    connect(trial, &QPushButton::clicked, this, [this] { choose(Choice::OfflineTrial); });
    connect(quit, &QPushButton::clicked, this, [this] { choose(Choice::Quit); });
    // Closing the window (or Esc) is "退出".
    connect(this, &QDialog::rejected, this, [this] { choice_ = Choice::Quit; });
}

void SetupWindow::choose(Choice choice) {
    choice_ = choice;
    if (choice == Choice::Quit) {
        reject();
    } else {
        accept();
    }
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
    return service_->text().trimmed();
}

QString SetupWindow::appKey() const {
    return appKey_->text().trimmed();
}

QString SetupWindow::takeAppSecret() {
    QString secret = appSecret_->text().trimmed();
    appSecret_->clear();
    return secret;
}

}  // namespace velmora::gui
