#include "gui/OfflineTrial.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "gui/GuiText.h"

namespace velmora::gui {

OfflineTrial::OfflineTrial() = default;

OfflineTrial::~OfflineTrial() {
    stop();
}

QString OfflineTrial::FindSimulator() {
    const QString name = QStringLiteral("velmora-sim");
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo(beside).isExecutable()) return beside;
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty()) return onPath;
    const QString installed = QDir(QStringLiteral(VELMORA_INSTALL_BINDIR)).filePath(name);
    return QFileInfo(installed).isExecutable() ? installed : QString();
}

QString OfflineTrial::ReadyField(const QString& line, const QString& name) {
    const QString key = QLatin1Char(' ') + name + QLatin1Char('=');
    const qsizetype at = line.indexOf(key);
    if (at < 0) return {};
    const qsizetype from = at + key.size();
    const qsizetype end = line.indexOf(QLatin1Char(' '), from);
    return line.mid(from, end < 0 ? -1 : end - from);
}

bool OfflineTrial::start(const QString& program, QString& error, int timeoutMs, int port) {
    stop();
    if (program.isEmpty()) {
        error = QStringLiteral("没有找到模拟市场程序 velmora-sim（应在本程序旁边或已安装）");
        return false;
    }
    // The last trial's port may be taken meanwhile: a free one then.
    if (port > 0 && startOn(program, port, error, timeoutMs)) return true;
    return startOn(program, 0, error, timeoutMs);
}

bool OfflineTrial::startOn(const QString& program, int port, QString& error, int timeoutMs) {
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program);
    // Port 0: the simulator takes a free port and names it in its ready line.
    process_->setArguments({QStringLiteral("--port"), QString::number(port)});
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(QProcess::nullDevice());
    // Should the program end without stopping it (a crash, a kill), the
    // simulator goes with it.
    process_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The window keeps turning (painting, answering the desktop) while the
    // simulator comes up: its ready line, its end or the deadline ends the
    // wait. Connected first: a program that cannot start says so at once.
    QByteArray output;
    QEventLoop loop;
    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, &loop, [&] {
        output += process_->readAllStandardOutput();
        if (output.contains('\n')) loop.quit();
    });
    QObject::connect(process_.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(process_.get(), &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    process_->start();
    if (process_->state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process_->error() == QProcess::FailedToStart) {
        error = QStringLiteral("模拟市场程序 %1 无法启动：%2").arg(program, process_->errorString());
        process_.reset();
        return false;
    }
    output += process_->readAllStandardOutput();
    const QString line = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
    if (!line.startsWith(QStringLiteral("velmora-sim ready")) ||
        ReadyField(line, QStringLiteral("service")).isEmpty()) {
        error = QStringLiteral("模拟市场程序 %1 没有报告就绪").arg(program);
        stop();
        return false;
    }
    // Nothing more is read from it; its later output (none is expected)
    // must not pile up here.
    process_->closeReadChannel(QProcess::StandardOutput);
    ready_ = line;
    shops_.clear();
    for (const QString& host :
         ReadyField(line, QStringLiteral("shops")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        shops_ << QStringLiteral("http://%1/").arg(host);
    }
    return true;
}

void OfflineTrial::stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(2000)) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }
    process_.reset();
    ready_.clear();
    shops_.clear();
}

bool OfflineTrial::running() const {
    return process_ && process_->state() == QProcess::Running;
}

int OfflineTrial::port() const {
    return running() ? ReadyField(ready_, QStringLiteral("port")).toInt() : 0;
}

qint64 OfflineTrial::processId() const {
    return process_ ? process_->processId() : 0;
}

app::Endpoints OfflineTrial::endpoints(const app::Endpoints& configured) const {
    app::Endpoints endpoints = configured;
    endpoints.service = ToGbk(ReadyField(ready_, QStringLiteral("service")));
    endpoints.gateway = ToGbk(ReadyField(ready_, QStringLiteral("gateway")));
    endpoints.itemHost = ToGbk(ReadyField(ready_, QStringLiteral("item_host")));
    endpoints.mallHost = ToGbk(ReadyField(ready_, QStringLiteral("mall_host")));
    // The simulator is on this machine: a proxy set for the marketplace
    // could not reach it (or would refuse loopback addresses). The program's
    // own proxy goes for the trial, and the environment's proxy variables
    // are told to leave the loopback hosts alone.
    endpoints.proxy.clear();
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        QByteArray list = qgetenv(name);
        if (list.contains("127.0.0.0/8")) continue;
        if (!list.isEmpty()) list += ',';
        qputenv(name, list + "127.0.0.0/8,localhost");
    }
    return endpoints;
}

}  // namespace velmora::gui
