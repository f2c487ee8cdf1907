#pragma once

#include <QObject>
#include <QThread>

#include <chrono>
#include <coroutine>
#include <functional>

namespace qw {

// One thread that runs the keychain backend's blocking calls in the order they were asked for;
// the coroutine that asked is resumed on the thread that made the worker. Made, awaited, stopped
// and deleted on that thread.
class KeychainWorker {
public:
    KeychainWorker();
    KeychainWorker(const KeychainWorker &) = delete;
    KeychainWorker &operator=(const KeychainWorker &) = delete;

    struct Call {
        KeychainWorker *worker;
        std::function<void()> job;
        // Once the worker is stopped nothing would run the job or resume the caller: the
        // caller goes on at once with the answer its job's result starts as.
        bool await_ready() const noexcept { return worker->m_stopped; }
        void await_suspend(std::coroutine_handle<> awaiting);
        void await_resume() const noexcept {}
    };
    Call run(std::function<void()> job) { return Call{this, std::move(job)}; }

    // The thread ends after the jobs asked for before (each has a caller waiting on it); false
    // when one did not end within `grace`. A second stop only looks whether it has ended.
    bool stop(std::chrono::milliseconds grace);
    bool stopped() const { return m_stopped; }

    // Resumes the callers of the jobs that have run.
    void deliverAnswers();

private:
    bool m_stopped = false; // read and written on the thread that made the worker
    QObject m_home;         // on the thread that made the worker
    QThread m_thread;
    QObject m_context; // on the worker
};

} // namespace qw
