#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::gui {

// "连接设置": shown when no credentials could be loaded. It tells where the
// program looked and why it failed, and offers the ways on: another service
// address ("重试"), the seller's own App Key and App Secret, the offline
// trial against the bundled simulator, or "退出". The window only collects
// the choice; the start-up carries it out and shows the window again, with
// the new cause, when it did not work.
class SetupWindow : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Quit, Retry, OwnKey, OfflineTrial };

    explicit SetupWindow(QWidget* parent = nullptr);

    // The cause (several lines) and the service address to offer.
    void setCause(const QString& text);
    void setService(const QString& address);
    // A complaint about the last choice (a bad App Key, a trial that did not
    // start), shown under the cause; empty hides it.
    void setProblem(const QString& text);

    Choice choice() const { return choice_; }
    QString service() const;
    QString appKey() const;
    // The secret as typed; the field is emptied once it has been taken.
    QString takeAppSecret();

    QLabel* causeLabel() const { return cause_; }
    QLabel* problemLabel() const { return problem_; }
    QLineEdit* serviceBox() const { return service_; }
    QLineEdit* appKeyBox() const { return appKey_; }
    QLineEdit* appSecretBox() const { return appSecret_; }

private:
    void choose(Choice choice);

    QLabel* cause_;
    QLabel* problem_;
    QLineEdit* service_;
    QLineEdit* appKey_;
    QLineEdit* appSecret_;
    Choice choice_ = Choice::Quit;
};

}  // namespace velmora::gui
