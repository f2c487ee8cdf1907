#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

namespace qw {

// One running instance per user: the first one listens on an owner-only local socket in the
// runtime folder; a later launch sends it the one command it accepts ("show") and ends.
// Anything else a peer writes is ignored.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char *showCommand = "show\n";
    static constexpr qsizetype maxMessage = 16;

    // `socketPath` empty: "<runtime folder>/quillderwaven-<app id>.socket".
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. A socket left by an instance that
    // died is taken over; one that answers belongs to the running instance.
    bool listen();
    // Asks the running instance to show its main window; false when none answers in time.
    bool askRunningInstanceToShow(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) const;

    QString socketPath() const { return m_path; }
    static QString defaultSocketPath();

signals:
    void showRequested();

private:
    void accept();

    QString m_path;
    QLocalServer *m_server = nullptr;
};

} // namespace qw
