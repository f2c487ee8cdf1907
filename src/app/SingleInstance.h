#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

namespace qw {

// One running instance per user: the first one takes a lock file beside its socket, then listens
// on an owner-only local socket in the runtime folder; a later launch sends it the one command it
// accepts ("show", or "menu" for --show-suggestions) and ends. Anything else a peer writes is ignored. The lock makes
// two launches at the same moment end with one instance. Every wait is awaited: the thread never sleeps.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char *showCommand = "show\n";
    static constexpr const char *menuCommand = "menu\n";
    enum class Request { show, menu };
    static constexpr qsizetype maxMessage = 16;

    // `socketPath` empty: "<runtime folder>/quillderwaven-<app id>.socket".
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. A lock or socket left by an instance
    // that died is taken over; a lock held by a live process belongs to the running instance,
    // which is asked to show its window (it may still be starting: `answerTimeout`).
    // `request` is what the running instance is asked for.
    QCoro::Task<bool> listen(std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(3000),
                             Request request = Request::show);
    // Asks the running instance to show its main window; false when none answers in time.
    QCoro::Task<bool>
    askRunningInstanceToShow(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) const;
    QCoro::Task<bool> askRunningInstance(Request request,
                                         std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) const;

    QString socketPath() const { return m_path; }
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }
    static QString defaultSocketPath();

signals:
    void showRequested();
    // A further launch with --show-suggestions.
    void menuRequested();

private:
    void accept();

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace qw
