/*
 * Lets one copy of the program run per key: claim takes a lock file and then listens on a local
 * socket, and a copy whose claim fails calls activateRunning to send that socket a short message.
 * The lock alone decides who is first; the socket only carries the request.
 */
#include "shell/SingleInstance.h"

#include "base/ProgramFolder.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace {
const QByteArray ActivateMessage = QByteArrayLiteral("activate\n");
} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), m_key(key) {}

SingleInstance::~SingleInstance()
{
    // Null unless claim succeeded. The lock is released after this, when the members are
    // destroyed.
    if (m_server)
        m_server->close();
}

QString SingleInstance::keyFor(const QString& title, const QString& programFolder)
{
    return ProgramFolder::instanceKey(title, programFolder);
}

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(QDir::temp().filePath(m_key + QStringLiteral(".lock")));
    // Zero turns off expiry by age; otherwise a long-running copy's lock could be taken for a
    // leftover.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    // A socket left behind by a copy that crashed would make listen() fail.
    QLocalServer::removeServer(m_key);
    // Reached only with the lock held, so the removal above cannot hit a running copy's socket.
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(ActivateMessage.trimmed()))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    m_server->listen(m_key);
    return true;
}

bool SingleInstance::activateRunning(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_key);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(ActivateMessage);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Gives the other side time to read and hang up; the outcome does not change the result.
    socket.waitForDisconnected(timeoutMs);
    return true;
}
