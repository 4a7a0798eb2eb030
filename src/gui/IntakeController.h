#pragma once

#include <QObject>
#include <memory>

#include "platform/TransferControl.h"

class QLineEdit;
class QPushButton;
class QTimer;

namespace velmora::gui {

class CollectPage;

// The intake's handlers on page "采集": "添加到列表" and the prompt texts of
// the address box 编辑框1. The recognition (with its fetch) runs on a thread
// of its own so the window stays responsive; the button stays disabled until
// it ends, and the keyboard focus stays in the address box. Its rows and log
// lines reach the window through the host, in the order they were made.
// While the address's page is read (the item page, or the first listing page
// of a shop or category) the page shows the busy indicator with
// "正在读取网页…", while crawls run the pages read; "停止" ends either.
// After an add the box's text is selected, so the next typing or paste
// replaces the address.
class IntakeController : public QObject {
    Q_OBJECT
public:
    // How often the crawl indicator is brought up to date.
    static constexpr int kCrawlPollMs = 200;

    explicit IntakeController(CollectPage* page);

    bool busy() const { return busy_; }

public slots:
    // "停止" while a recognition or crawls run and no copy job does.
    void stopCrawls();

signals:
    // The recognition of one press has ended (crawls it started may run on).
    void recognitionFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addToList();
    void pollCrawls();

    CollectPage* page_;
    QLineEdit* box_;
    QPushButton* button_;
    QTimer* crawlPoll_;
    bool busy_ = false;
    // Cuts the fetch of the recognition running, when "停止" is pressed.
    std::shared_ptr<platform::TransferControl> recognition_;
};

}  // namespace velmora::gui
