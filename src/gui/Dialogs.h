#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QFileDialog;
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

    // A question with the buttons Yes and No; true for Yes.
    static bool question(QWidget* parent, const QString& text, const QString& title);
    // Test seam: while recording, questions are not shown but remembered
    // and answered from these answers in turn (Yes when none is left).
    static void setAnswers(QList<bool> answers);
    static QList<Shown> takeAsked();
};

class FileDialog {
public:
    // Qt's own dialog (not the desktop's, which follows LANG) with the
    // columns size, type and date in Chinese: Qt formats dates with the
    // system locale and has no Chinese for "Folder".
    static void prepare(QFileDialog& dialog);

    // An empty result means the user cancelled. The dialogs open in
    // `folder` (the last save folder).
    static QString getOpenFileName(QWidget* parent, const QString& filter,
                                   const QString& folder = {});
    static QString getSaveFileName(QWidget* parent, const QString& filter,
                                   const QString& defaultSuffix, const QString& folder = {});

    // Test seam: the next dialog is not shown and gives this name (an empty
    // name stands for Cancel).
    static void setNextFileName(const QString& name);
    // Test seam: the folder the last dialog was to open in.
    static QString lastFolder();
};

class Desktop {
public:
    // Opens an http(s) address or a local file with the desktop's default
    // program (xdg-open). When that cannot be done (no opener, another kind
    // of address) or the opener reports failure (it ends with a non-zero
    // status, also long after this call returned), `failureMessage` is shown
    // in a box whose text can be selected and copied.
    static void open(QWidget* parent, const QUrl& url, const QString& failureMessage);
    // Test seam: replaces the desktop (nullptr restores it); false stands
    // for an opener that failed.
    static void setOpener(std::function<bool(const QUrl&)> opener);
};

}  // namespace velmora::gui
