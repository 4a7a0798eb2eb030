#pragma once

#include <QString>

namespace velmora::gui {

class MainWindow;

// Saves a picture of each of the four pages into `dir` (start.png,
// collect.png, settings.png, help.png) by walking the navigation bar. Used by
// scripts/screenshots.sh; false when a picture cannot be written.
bool SaveScreenshots(MainWindow& window, const QString& dir);

}  // namespace velmora::gui
