#pragma once

#include <QString>

#include <memory>

class QObject;

namespace velmora::gui {

class CopyJobController;
class MainWindow;

// Saves a picture of each of the four pages into `dir` (start.png,
// collect.png, settings.png, help.png) by walking the navigation bar. Used by
// scripts/screenshots.sh; false when a picture cannot be written.
bool SaveScreenshots(MainWindow& window, const QString& dir);

// With a shop address (of velmora-sim) the seller's path as well: the shop
// read in "店铺采集" (crawl.png, while its pages come in), then copied with
// "生成数据包" (job.png when it has ended, summary.png).
bool SaveJobScreenshots(MainWindow& window, CopyJobController& job, const QString& shopAddress,
                        const QString& dir, const QString& prefix = {});

// A seller's first hour in the offline trial: the page "店铺采集" with the
// trial's shop addresses in the log (trial-collect.png), then the job
// pictures of the first shop under the prefix "trial-", then "打开文件夹" in
// the summary.
bool SaveTrialScreenshots(MainWindow& window, CopyJobController& job, const QString& shopAddress,
                          const QString& dir);

// Pictures of the copy job's windows: copies the rows of the list file
// `listFile` (GBK) and saves summary.png; starts the same rows again to the
// same path and saves ask-overwrite.png (answered No); then starts them,
// stops the job half-way, starts again and saves ask-continue.png
// (answered Yes) and summary-continued.png. Meant for a simulator whose
// gateway answers slowly and fails a few items.
bool SaveAfterJobScreenshots(MainWindow& window, CopyJobController& controller, const QString& dir,
                        const QString& listFile);

// Measurement aid (bench/gui/wm-ping.sh): reads the shop in "店铺采集",
// copies it with "生成数据包" once the crawl has ended and ends the program
// when the summary shows, all from timers of the running event loop, so the
// window is driven as a seller's clicks would drive it.
void DriveShopJob(MainWindow& window, CopyJobController& job, const QString& shopAddress);

// While the returned object lives, the set-up window "连接设置" (shown when
// no credentials load, with the cause) is saved when it opens: as setup.png,
// then "离线试用" is chosen, when `chooseTrial`; else as start-failed.png,
// then "退出" is chosen.
std::unique_ptr<QObject> WatchSetupWindow(const QString& dir, bool chooseTrial);

}  // namespace velmora::gui
