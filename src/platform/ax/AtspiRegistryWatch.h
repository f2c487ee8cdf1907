#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QDBusMessage;

namespace qw::atspi {

// The registry's notices of applications joining and leaving the accessibility bus (its
// children-changed on the desktop root), heard on a connection of its own with a rule for those
// alone. libatspi sees them too, but hands them on only to a listener of every application's
// children-changed, and registering one asks every application to send those (a wake-up of ours
// for each widget added anywhere). Main thread only.
class RegistryWatch final : public QObject {
    Q_OBJECT
public:
    // `changed`: an application with this bus name joined (true) or left (false).
    using Handler = std::function<void(bool joined, const QString &bus)>;
    explicit RegistryWatch(Handler changed, QObject *parent = nullptr);
    ~RegistryWatch() override;

    // Connects to the accessibility bus at `address` and subscribes; `ready` runs once every
    // later join and leave is sure to be heard.
    void start(const QString &address, std::function<void()> ready);
    bool isReady() const { return m_ready; }
    // Asks the application with this bus name one question of its accessibility root on this
    // connection, beside libatspi's: `done` runs with true once any answer came (the
    // application serves its accessibility again), false where none came within `timeout` or
    // the connection is not there.
    void ask(const QString &bus, int timeoutMs, std::function<void(bool answered)> done);

private slots:
    void childrenChanged(const QDBusMessage &message);

private:
    Handler m_changed;
    QString m_connectionName;
    bool m_ready = false;
};

} // namespace qw::atspi
