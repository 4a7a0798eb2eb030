#pragma once

#include <QObject>

class QLineEdit;
class QPushButton;

namespace velmora::gui {

class CollectPage;

// The intake's handlers on page "采集": "添加到列表" and the prompt texts of
// the address box 编辑框1. The recognition (with its fetch) runs on a thread
// of its own so the window stays responsive; the button stays disabled until
// it ends. Its rows and log lines reach the window through the host, in the
// order they were made.
class IntakeController : public QObject {
    Q_OBJECT
public:
    explicit IntakeController(CollectPage* page);

    bool busy() const { return busy_; }

signals:
    // The recognition of one press has ended (crawls it started may run on).
    void recognitionFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addToList();

    QLineEdit* box_;
    QPushButton* button_;
    bool busy_ = false;
};

}  // namespace velmora::gui
