#include "single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace tovrin {

namespace {

constexpr char kActivate = 'A';
// How long a later copy keeps trying to reach a registered copy that is still starting up.
constexpr int kReachTimeoutMs = 2000;

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& name, const QString& runtimeDir,
                                         QObject* parent)
    : QObject(parent) {
    QString dir = runtimeDir;
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        return;
    }
    const QString base = QDir(dir).filePath(name);
    lockPath_ = base + QStringLiteral(".lock");
    socketPath_ = base + QStringLiteral(".sock");
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::IsAlreadyRunning(ActivateWindow activate) {
    if (server_) {
        if (activate_) {
            activate_();
        }
        return true;
    }
    if (lockPath_.isEmpty()) {
        return false;
    }
    switch (lock_.TryAcquire(QFile::encodeName(lockPath_).toStdString())) {
        case ProcessLock::Result::Acquired:
            break;
        case ProcessLock::Result::HeldElsewhere:
            // A copy that holds the lock but never answers is stuck or gone: run as if alone.
            return AskRegisteredCopy();
        case ProcessLock::Result::Unavailable:
            return false;
    }
    // We hold the lock, so a socket left behind by a crashed copy is ours to remove.
    QLocalServer::removeServer(socketPath_);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath_)) {
        delete server;
        return false;
    }
    server_ = server;
    activate_ = std::move(activate);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().contains(kActivate) && activate_) {
                    activate_();
                }
                peer->disconnectFromServer();
            });
        }
    });
    return false;
}

bool SingleInstanceGuard::AskRegisteredCopy() const {
    QElapsedTimer timer;
    timer.start();
    // The registered copy takes the lock before it listens; give it a moment to start listening.
    while (timer.elapsed() < kReachTimeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(500)) {
            socket.write(&kActivate, 1);
            socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace tovrin
