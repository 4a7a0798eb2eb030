#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

// Every message box, file dialog and hand-over to the desktop goes through
// here, so tests can answer in advance and never block on a modal window.
namespace velmora::gui {

class MessageBox {
public:
    // A box with an OK button.
    static void information(QWidget* parent, const QString& text, const QString& title);

    // Test seam: while recording, boxes are not shown but remembered.
    struct Shown {
        QString text;
        QString title;
    };
    static void setRecording(bool on);
    static QList<Shown> takeShown();
};

class FileDialog {
public:
    // An empty result means the user cancelled.
    static QString getOpenFileName(QWidget* parent, const QString& filter);
    static QString getSaveFileName(QWidget* parent, const QString& filter,
                                   const QString& defaultSuffix);

    // Test seam: the next dialog is not shown and gives this name (an empty
    // name stands for Cancel).
    static void setNextFileName(const QString& name);
};

class Desktop {
public:
    // Opens an address or a file with the desktop's default program.
    static bool open(const QUrl& url);
    // Test seam: replaces the desktop (nullptr restores it).
    static void setOpener(std::function<bool(const QUrl&)> opener);
};

}  // namespace velmora::gui
