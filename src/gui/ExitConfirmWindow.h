#pragma once

#include <QDialog>
#include <optional>

namespace velmora::gui {

// "退出程序？": the only question the program asks.
class ExitConfirmWindow : public QDialog {
    Q_OBJECT
public:
    explicit ExitConfirmWindow(QWidget* parent = nullptr);

    // Shows the dialog modally; true for "确 定".
    static bool ask(QWidget* parent);
    // Test seam: the next ask() is answered with this without showing.
    static void setNextAnswer(bool confirm);
    // How many times ask() ran, for tests.
    static int askedCount();
};

}  // namespace velmora::gui
