#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::gui {

// "连接设置": shown when no credentials could be loaded, and at any time from
// "连接设置…". It tells where the program looked and why it failed, and
// offers the ways on: another service address ("重试"), the seller's own App
// Key and App Secret (the one in use shown masked, with a way to remove it),
// the offline trial against the bundled simulator, or "退出" ("关闭" when
// opened from the running program, which keeps the connection it has). The
// window only collects the choice; ConnectionSetup carries it out and shows
// the window again, with the new cause, when it did not work. While a choice
// is carried out the window stays where it is and shows what it waits for,
// with "取消".
class SetupWindow : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Quit, Retry, OwnKey, RemoveOwnKey, OfflineTrial };

    explicit SetupWindow(QWidget* parent = nullptr);

    // The cause (several lines) and the service address to offer.
    void setCause(const QString& text);
    void setService(const QString& address);
    // A complaint about the last choice (a bad App Key, a trial that did not
    // start), shown under the cause; empty hides it.
    void setProblem(const QString& text);
    // Opened from the running program: "关闭" in place of "退出".
    void setRuntime(bool runtime);
    // The own App Key in use (shown masked, with "删除"); empty: none.
    void setOwnKey(const QString& appKey);
    // The key as the window shows it: its first and last two characters,
    // the rest as "*" (all of a key of four or fewer).
    static QString MaskedKey(const QString& appKey);
    // Non-empty: shows the window (where it was) with this status and
    // "取消", the choices disabled; empty: the choices again.
    void setWaiting(const QString& status);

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
    QLabel* ownKeyLabel() const { return ownKey_; }
    QLabel* waitLabel() const { return wait_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Keeps the place the seller gave the window across its showings.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // "使用自己的 App Key": key, secret, "保存并使用", the key in use and "删除".
    QGroupBox* buildKeyGroup();
    void choose(Choice choice);

    QLabel* cause_;
    QLabel* problem_;
    QLineEdit* service_;
    QLineEdit* appKey_;
    QLineEdit* appSecret_;
    QLabel* ownKey_;
    QPushButton* removeKey_;
    QLabel* wait_;
    QPushButton* cancel_;
    QPushButton* quit_;
    QList<QWidget*> choices_;
    QPoint lastPos_;
    bool placed_ = false;
    Choice choice_ = Choice::Quit;
};

}  // namespace velmora::gui
