#include "gui/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

namespace velmora::gui {
namespace {

const QString kMarker = QStringLiteral("velmora-start");
constexpr char kTaken = '1';

}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), name_(ServerName(folder)) {}

QString SingleInstance::ServerName(const QString& folder) {
    // A hash: a folder's name may be longer than a socket's name can be.
    const QByteArray hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("velmora-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // A relative path means what it meant where this start was typed: the
    // running program has a working folder of its own.
    QStringList absolute;
    for (const QString& argument : arguments) {
        absolute << (argument.startsWith(QLatin1Char('-'))
                         ? argument
                         : QFileInfo(argument).absoluteFilePath());
    }
    out << kMarker << absolute;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (socket.bytesAvailable() == 0) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kTaken;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    // Only this user may hand starts over.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // Another start may have come first (then it answers); else the
        // name is left from a program that died, and is ours.
        if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(500)) return false;
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::receive);
    return true;
}

void SingleInstance::receive() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            in.setVersion(QDataStream::Qt_6_0);
            in.startTransaction();
            QString marker;
            QStringList arguments;
            in >> marker >> arguments;
            if (!in.commitTransaction()) return;  // the rest is still coming
            if (marker != kMarker) {
                socket->abort();
                return;
            }
            socket->putChar(kTaken);
            socket->flush();
            emit startedAgain(arguments);
            socket->disconnectFromServer();
        });
    }
}

}  // namespace velmora::gui
