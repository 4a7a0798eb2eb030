#pragma once

class QCoreApplication;

namespace velmora::gui {

// The program's own texts are Chinese, so Qt's texts (the buttons of message
// boxes, file dialogs, the menus of text boxes) are made Chinese as well,
// whatever the system's locale: Qt's zh_CN catalogue (qtbase_zh_CN.qm, from
// the Debian package qt6-translations-l10n) is installed into `app`, and the
// default locale becomes Chinese (China). False when the catalogue was not
// found; Qt's texts then stay English.
bool InstallChineseQtTexts(QCoreApplication& app);

}  // namespace velmora::gui
