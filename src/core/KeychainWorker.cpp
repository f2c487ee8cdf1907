#include "KeychainWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace qw {

KeychainWorker::KeychainWorker()
{
    m_thread.setObjectName(QStringLiteral("keychain"));
    m_context.moveToThread(&m_thread);
    m_thread.start();
}

void KeychainWorker::Call::await_suspend(std::coroutine_handle<> awaiting)
{
    // The worker is deleted only once its thread has ended, so `home` is there while a job
    // runs; a resumption still posted when it goes is dropped with it.
    QObject *home = &worker->m_home;
    QMetaObject::invokeMethod(
        &worker->m_context,
        [job = std::move(job), awaiting, home] {
            job();
            QMetaObject::invokeMethod(
                home, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool KeychainWorker::stop(std::chrono::milliseconds grace)
{
    if (m_stopped)
        return m_thread.wait(QDeadlineTimer(0));
    m_stopped = true;
    if (QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            &m_context, [thread = &m_thread] { thread->quit(); }, Qt::QueuedConnection);
    } else {
        // The process is past its application object (a store ended by the exit): nothing is
        // delivered to the worker any more, and nobody waits for an answer.
        m_thread.quit();
    }
    return m_thread.wait(QDeadlineTimer(grace));
}

void KeychainWorker::deliverAnswers() { QCoreApplication::sendPostedEvents(&m_home); }

} // namespace qw
