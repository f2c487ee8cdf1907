/*
 * Decides which process is the running instance and carries a later launch's request to it. In
 * listen the lock file settles the matter first: its holder opens the local server, while a
 * process that finds it taken sends its command through askRunningInstance and gets false. On the
 * server's side accept gathers each peer's bytes and turns a complete command into a signal. The
 * lock comes before the clearing of the socket path, which would otherwise cut off an instance
 * that is still listening.
 */
#include "SingleInstance.h"

#include "core/Constants.h"
#include "core/Logging.h"

#include <QCoroLocalSocket>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace qw {

QW_LOGGING_CATEGORY(lcSingleInstance, "SingleInstance")

QString SingleInstance::defaultSocketPath()
{
    // The temporary folder stands in where the session has no runtime folder. The app id in the
    // name keeps programs with different ids apart.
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
    // The server closes before the lock is released, so the next process to get the lock does not
    // meet this one still listening.
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QCoro::Task<bool> SingleInstance::askRunningInstanceToShow(std::chrono::milliseconds timeout) const
{
    co_return co_await askRunningInstance(Request::show, timeout);
}

// True means the command was handed to the socket in full, not that the other instance has acted
// on it.
QCoro::Task<bool> SingleInstance::askRunningInstance(Request request, std::chrono::milliseconds timeout) const
{
    // One deadline covers all the waits: with 1000 ms and 400 spent on connecting, 600 remain for
    // writing. The rest never falls below 1 ms, even once the deadline has passed.
    const QDeadlineTimer deadline(timeout);
    const auto left = [&deadline] { return std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())); };
    QLocalSocket socket;
    // A path with nobody listening fails at once, without waiting out the timeout.
    socket.connectToServer(m_path);
    if (socket.state() == QLocalSocket::UnconnectedState)
        co_return false;
    if (socket.state() != QLocalSocket::ConnectedState && !co_await qCoro(socket).waitForConnected(left()))
        co_return false;
    socket.write(request == Request::menu ? menuCommand : showCommand);
    // One wait may see only part of the bytes written, hence the loop.
    while (socket.bytesToWrite() > 0)
        if (!co_await qCoro(socket).waitForBytesWritten(left()))
            co_return false;
    socket.disconnectFromServer();
    co_return true;
}

QCoro::Task<bool> SingleInstance::listen(std::chrono::milliseconds answerTimeout, Request request)
{
    if (m_server && m_server->isListening())
        co_return true;
    // A lock taken by an earlier call is kept, so listening can be tried again without competing
    // for it.
    if (!m_lock) {
        auto lock = std::make_unique<QLockFile>(lockPath());
        lock->setStaleLockTime(0); // stale only when its process is gone, never by age
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError) {
                // A live instance holds the lock; it listens once its start has gone that far.
                const QDeadlineTimer waited(answerTimeout);
                // Runs at least once, even with a timeout of zero. A refused connection fails at
                // once, so the default 3000 ms allow up to about sixty tries, 50 ms apart.
                do {
                    if (co_await askRunningInstance(request, std::chrono::milliseconds(300)))
                        co_return false;
                    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
                } while (!waited.hasExpired());
                qCWarning(lcSingleInstance, "The running instance holds its lock but does not answer");
                // Still false: a silent instance that holds the lock is not replaced.
                co_return false;
            }
            qCWarning(lcSingleInstance, "Cannot take the instance lock: error %d", int(lock->error()));
            // Without a lock the socket alone decides, as before.
            if (co_await askRunningInstance(request, std::chrono::milliseconds(300)))
                co_return false;
        } else {
            m_lock = std::move(lock);
        }
    }
    // This process holds the lock: whatever is left at the path is stale.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    // Has to be set before listen(), which creates the socket with these access rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qCWarning(lcSingleInstance, "Cannot listen for further launches: %s", qPrintable(m_server->errorString()));
        co_return true; // run all the same: the lock still keeps a second launch out
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    co_return true;
}

void SingleInstance::accept()
{
    // One newConnection signal can stand for several waiting peers, so the queue is emptied.
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // A command may arrive in pieces, such as "sh" and then "ow\n"; the buffer keeps them
        // between signals and lives as long as the connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, buffer] {
            // Reads no more than 17 bytes in total, however much the peer sends.
            buffer->append(peer->read(maxMessage + 1 - buffer->size()));
            const QByteArray command(showCommand);
            const QByteArray menu(menuCommand);
            if (*buffer == command) {
                qCDebug(lcSingleInstance, "A further launch asked for the main window");
                emit showRequested();
                peer->disconnectFromServer();
            } else if (*buffer == menu) {
                qCDebug(lcSingleInstance, "A further launch asked for the suggestions");
                emit menuRequested();
                peer->disconnectFromServer();
            } else if ((buffer->size() >= command.size() || !command.startsWith(*buffer)) &&
                       (buffer->size() >= menu.size() || !menu.startsWith(*buffer))) {
                // Reached once the bytes can no longer become either command. "me" is waited on;
                // "mx", "show!" and "show\n" with more behind it end the connection.
                qCDebug(lcSingleInstance, "Unknown message from a further launch ignored");
                peer->abort();
            }
        });
        // A peer that says nothing is dropped.
        QPointer<QLocalSocket> guard(peer);
        // The two seconds run from the connection, not from the last byte, so a half-sent command
        // is cut off as well. The guard is null if the peer was deleted by then.
        QTimer::singleShot(2000, this, [guard] {
            if (guard)
                guard->abort();
        });
    }
}

} // namespace qw
