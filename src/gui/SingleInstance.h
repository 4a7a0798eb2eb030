#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace velmora::gui {

// One program per user and program folder: the first start listens on a
// local socket named after the user and the folder; a later start hands its
// command-line arguments over and ends, and the first brings its window to
// the front. Two program folders (VELMORA_HOME) run side by side.
//
// The hand-over is one message: a QDataStream (Qt 6.0 format) holding the
// text "velmora-start" and a QStringList of the later start's arguments
// (without the program's name, a relative path made absolute against the
// later start's working folder, options beginning with "-" as given), so
// that a running program can act on them (open a file given on the command
// line). The running program answers with
// the single byte "1" once it has taken them.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: the program folder, as the program names it.
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);

    // Hands `arguments` to the program already running for this folder.
    // True when it took them: this start ends.
    bool handOver(const QStringList& arguments, int timeoutMs = 2000);
    // Listens for later starts. False when the name could not be taken; a
    // name left behind by a program that died is taken over.
    bool listen();
    // The socket's name: per user, per folder.
    static QString ServerName(const QString& folder);

signals:
    // A later start's arguments.
    void startedAgain(const QStringList& arguments);

private:
    void receive();

    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace velmora::gui
