/*
 * Builds the "退出程序？" dialog and asks it modally; ask() counts every call and, when setNextAnswer()
 * stored an answer, returns that answer once instead of showing the dialog.
 */
#include "gui/ExitConfirmWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace velmora::gui {
namespace {
// Holds a stored answer only until the next ask() takes it.
std::optional<bool> g_nextAnswer;
// Grows on every ask(), whether the dialog is shown or a stored answer is used.
int g_asked = 0;
}  // namespace

ExitConfirmWindow::ExitConfirmWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("ExitConfirmWindow");
    setWindowTitle(QStringLiteral("退出程序？"));

    auto* icon = new QLabel(this);
    icon->setObjectName("图片框1");
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("你是否确定退出程序！"), this);
    text->setObjectName("标签1");

    auto* ok = new QPushButton(QStringLiteral("确 定"), this);
    ok->setObjectName("按钮1");
    // The default button lets Enter confirm the exit.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    cancel->setObjectName("按钮2");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // As big as the question and the buttons need, no empty band between.
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
}

bool ExitConfirmWindow::ask(QWidget* parent) {
    ++g_asked;
    if (g_nextAnswer) {
        const bool answer = *g_nextAnswer;
        // Cleared so only one ask() is answered; the one after shows the dialog again.
        g_nextAnswer.reset();
        return answer;
    }
    ExitConfirmWindow dialog(parent);
    // Only the OK button accepts; Cancel, Escape or closing the window counts as no.
    return dialog.exec() == QDialog::Accepted;
}

void ExitConfirmWindow::setNextAnswer(bool confirm) {
    g_nextAnswer = confirm;
}

int ExitConfirmWindow::askedCount() {
    return g_asked;
}

}  // namespace velmora::gui
