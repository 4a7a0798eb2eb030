#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "app/Endpoints.h"

class QProcess;

namespace velmora::gui {

// The offline trial: the bundled marketplace simulator (velmora-sim) started
// on a loopback port (the one of the last trial when it is free, so lists
// made then stay valid), and the endpoints that point the program at it,
// straight, never through a proxy. The simulator ends with this object, and with the
// program should that end any other way.
class OfflineTrial {
public:
    OfflineTrial();
    ~OfflineTrial();
    Q_DISABLE_COPY_MOVE(OfflineTrial)

    // velmora-sim beside the running program, else the one on PATH, else the
    // installed one (<prefix>/bin); empty when there is none.
    static QString FindSimulator();

    // Starts `program` on `port` (0: a free one; a port that is taken gives
    // way to a free one) and waits up to `timeoutMs` for its ready line.
    // False with the reason in `error` (shown to the seller) when it did not
    // come.
    bool start(const QString& program, QString& error, int timeoutMs = 10000, int port = 0);
    // Ends the simulator (and waits for it); nothing when none runs.
    void stop();
    bool running() const;
    qint64 processId() const;
    // The port the simulator serves on; 0 when none runs.
    int port() const;

    // Valid after a successful start: the simulator as service, gateway,
    // item and mall hosts (the rest as the settings file has it), and the
    // addresses of its shops.
    app::Endpoints endpoints(const app::Endpoints& configured) const;
    QStringList shopAddresses() const { return shops_; }

    // The value of `name=` in a ready line ("velmora-sim ready port=…");
    // empty when missing.
    static QString ReadyField(const QString& line, const QString& name);

private:
    bool startOn(const QString& program, int port, QString& error, int timeoutMs);

    std::unique_ptr<QProcess> process_;
    QString ready_;
    QStringList shops_;
};

}  // namespace velmora::gui
