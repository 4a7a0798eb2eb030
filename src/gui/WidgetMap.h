#pragma once

#include <QString>
#include <memory>

class QObject;

namespace velmora::gui {

// Test aid (tests/desktop/walk.sh, VELMORA_WIDGET_MAP=FILE): while the
// returned object lives, `file` is rewritten (whole) whenever it changes,
// checked every 200 ms, with one line per visible top-level window and per
// visible named control in it:
//   WINDOW<TAB>x y w h<TAB>title
//   WINDOW/CONTROL<TAB>x y w h<TAB>text
// in screen coordinates (x y w h of the frame for a window), texts on one
// line ("\n" for a line break). A script drives the real window through the
// X server (clicks, keys) and reads from here where to click and what shows.
std::unique_ptr<QObject> PublishWidgetMap(const QString& file);

// The map's text for the windows on screen now.
QString WidgetMapText();

}  // namespace velmora::gui
