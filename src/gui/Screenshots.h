#pragma once

#include <QString>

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
                        const QString& dir);

}  // namespace velmora::gui
