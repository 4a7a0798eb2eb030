#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "copyjob/CopyJob.h"
#include "copyjob/ShellJob.h"
#include "gui/SummaryWindow.h"

class QProgressBar;
class QPushButton;

namespace velmora::gui {

class CollectPage;

// The three job buttons of page "采集", its progress bar and the summary
// window, over one copy job. Lives on the GUI thread; the workers reach it
// only through queued calls.
class CopyJobController : public QObject {
    Q_OBJECT
public:
    explicit CopyJobController(CollectPage* page, QObject* parent = nullptr);
    ~CopyJobController() override;

    // Test seam: the outside world of the jobs started from now on.
    void setSeams(copyjob::JobSeams seams) { seams_ = std::move(seams); }

    const copyjob::CopyJob& job() const { return *job_; }
    SummaryWindow* summaryWindow() const { return summary_; }

public slots:
    void startJob();     // 开始 "生成数据包"
    void togglePause();  // 暂停按钮
    void stopJob();      // 停止按钮
    void openSummary();  // the hidden button pms
    // "重新采集失败宝贝": the list becomes the last job's failed rows.
    void retryFailed();

private:
    void setIdle();
    // Called by the last worker: hands the pms click to the GUI thread and
    // waits for it, unless the job is stopped meanwhile.
    void finishOnGuiThread();

    CollectPage* page_;
    QPushButton* start_;
    QPushButton* pause_;
    QPushButton* stop_;
    QPushButton* pms_;
    QProgressBar* progress_;
    copyjob::AppSettingsReader settings_;
    copyjob::JobSeams seams_;
    std::unique_ptr<copyjob::CopyJob> job_;
    QPointer<SummaryWindow> summary_;
};

}  // namespace velmora::gui
