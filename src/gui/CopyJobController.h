#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>

#include "copyjob/CopyJob.h"
#include "copyjob/ShellJob.h"
#include "copyjob/SplitParts.h"
#include "gui/PackageViewWindow.h"
#include "gui/SummaryWindow.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace velmora::gui {

class CollectPage;

// The three job buttons of page "采集", its progress row and the summary
// window, over one copy job. Lives on the GUI thread; the workers reach it
// only through queued calls and the counts below.
class CopyJobController : public QObject {
    Q_OBJECT
public:
    // The bar and its counts are brought up to date this often while a job
    // runs (the workers only count).
    static constexpr int kRefreshMs = 50;

    explicit CopyJobController(CollectPage* page, QObject* parent = nullptr);
    ~CopyJobController() override;

    // Test seam: the outside world of the jobs started from now on.
    void setSeams(copyjob::JobSeams seams) { seams_ = std::move(seams); }

    const copyjob::CopyJob& job() const { return *job_; }
    SummaryWindow* summaryWindow() const { return summary_; }
    PackageViewWindow* packageViewWindow() const { return packageView_; }

public slots:
    void startJob();     // 开始 "生成数据包"
    void togglePause();  // 暂停按钮
    void stopJob();      // 停止按钮
    void openSummary();  // pms "统计"
    // "重新采集失败宝贝": the list becomes the last job's failed rows.
    void retryFailed();
    // "查看" of a summary: that job's package, item by item with its findings.
    void openPackageView(const QString& path);
    // "清空": no job's counts stay on the bar (a running job keeps its own).
    void clearProgress();

signals:
    // "连接设置…" of a summary whose credentials were all refused.
    void connectionSettingsRequested();

private:
    // Items ended and failed so far, told by the workers.
    struct Counts {
        std::mutex mutex;
        int done = 0;
        int failed = 0;
    };
    void setIdle();
    // The questions before a job over one package: continue an unfinished
    // job, write over a package. False when the seller declines.
    bool askAboutSavePath(copyjob::JobSetup& setup);
    // The same for a list split into parts: fills parts_, part_ and the
    // results of the parts an earlier run finished.
    bool prepareParts(const copyjob::JobSetup& whole);
    // Starts the job over `setup` (the whole list or the current part) and
    // puts the buttons in the running state. False when it did not start.
    bool launch(copyjob::JobSetup setup);
    // After a part: starts the next one, or shows the summary of all.
    void continueParts();
    // The rows of the last job (all its parts) that got no record.
    std::vector<copyjob::JobRow> lastFailedRows() const;
    // Puts the counts on the bar and beside it; `state` is the bar's text
    // before the count ("已停止", "已暂停" or none).
    void showProgress(int succeeded, int failed, const QString& state);
    void refreshProgress();
    // Called by the last worker: hands the summary to the GUI thread and
    // waits for it, unless the job is stopped meanwhile.
    void finishOnGuiThread();

    CollectPage* page_;
    QPushButton* start_;
    QPushButton* pause_;
    QPushButton* pms_;
    QProgressBar* progress_;
    QLabel* counts_;
    QTimer* refresh_;
    std::shared_ptr<Counts> itemCounts_ = std::make_shared<Counts>();
    copyjob::AppSettingsReader settings_;
    copyjob::JobSeams seams_;
    std::unique_ptr<copyjob::CopyJob> job_;
    QPointer<SummaryWindow> summary_;
    QPointer<PackageViewWindow> packageView_;
    // A list of more than 1000 rows copied as several packages, one job
    // after another: the parts, the one running and how the ended ones
    // went. Empty for a job over one package.
    std::vector<copyjob::JobSetup> parts_;
    std::size_t part_ = 0;
    std::vector<copyjob::PartResult> partResults_;
    bool nextPartPending_ = false;
};

}  // namespace velmora::gui
