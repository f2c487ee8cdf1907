#include "SingleInstance.h"

#include "core/Constants.h"
#include "core/Logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace qw {

QW_LOGGING_CATEGORY(lcSingleInstance, "SingleInstance")

QString SingleInstance::defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("quillderwaven-%1.socket").arg(config::appId()));
}

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_path(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

bool SingleInstance::askRunningInstanceToShow(std::chrono::milliseconds timeout) const
{
    QLocalSocket socket;
    QEventLoop loop;
    bool sent = false;
    connect(&socket, &QLocalSocket::connected, &loop, [&] {
        socket.write(showCommand);
        socket.flush();
    });
    connect(&socket, &QLocalSocket::bytesWritten, &loop, [&] {
        sent = true;
        socket.disconnectFromServer();
        loop.quit();
    });
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] { loop.quit(); });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    socket.connectToServer(m_path);
    if (socket.state() != QLocalSocket::UnconnectedState)
        loop.exec();
    return sent;
}

bool SingleInstance::listen(std::chrono::milliseconds answerTimeout)
{
    if (m_server && m_server->isListening())
        return true;
    if (!m_lock) {
        auto lock = std::make_unique<QLockFile>(lockPath());
        lock->setStaleLockTime(0); // stale only when its process is gone, never by age
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError) {
                // A live instance holds the lock; it listens once its start has gone that far.
                QElapsedTimer waited;
                waited.start();
                do {
                    if (askRunningInstanceToShow(std::chrono::milliseconds(300)))
                        return false;
                    QThread::msleep(50);
                } while (waited.elapsed() < answerTimeout.count());
                qCWarning(lcSingleInstance, "The running instance holds its lock but does not answer");
                return false;
            }
            qCWarning(lcSingleInstance, "Cannot take the instance lock: error %d", int(lock->error()));
            // Without a lock the socket alone decides, as before.
            if (askRunningInstanceToShow(std::chrono::milliseconds(300)))
                return false;
        } else {
            m_lock = std::move(lock);
        }
    }
    // This process holds the lock: whatever is left at the path is stale.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qCWarning(lcSingleInstance, "Cannot listen for further launches: %s", qPrintable(m_server->errorString()));
        return true; // run all the same: the lock still keeps a second launch out
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, buffer] {
            buffer->append(peer->read(maxMessage + 1 - buffer->size()));
            const QByteArray command(showCommand);
            if (*buffer == command) {
                qCDebug(lcSingleInstance, "A further launch asked for the main window");
                emit showRequested();
                peer->disconnectFromServer();
            } else if (buffer->size() >= command.size() || !command.startsWith(*buffer)) {
                qCDebug(lcSingleInstance, "Unknown message from a further launch ignored");
                peer->abort();
            }
        });
        // A peer that says nothing is dropped.
        QPointer<QLocalSocket> guard(peer);
        QTimer::singleShot(2000, this, [guard] {
            if (guard)
                guard->abort();
        });
    }
}

} // namespace qw
