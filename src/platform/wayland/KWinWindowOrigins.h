#pragma once

#include "WindowOrigins.h"

#include <QDBusConnection>

#include <chrono>
#include <memory>

class QTemporaryFile;

namespace qw {

// The place of the active window under KWin: our script (compiled into the resources), loaded
// over D-Bus (org.kde.kwin.Scripting loadScript, then start) with the name of our connection
// in it, calls us back on every activation and every move or resize. Only calls from KWin's own
// connection are taken. The script is unloaded when this goes; loaded again when KWin restarts.
class KWinWindowOrigins final : public WindowOrigins {
    Q_OBJECT
public:
    // How long the script may take to make its first report once started.
    static constexpr std::chrono::milliseconds firstReportDelay{5000};

    explicit KWinWindowOrigins(QDBusConnection bus = QDBusConnection::sessionBus(),
                               std::chrono::milliseconds firstReportWithin = firstReportDelay,
                               QObject *parent = nullptr);
    ~KWinWindowOrigins() override;

    Compositor compositor() const override { return Compositor::kwin; }
    WindowOriginStatus status() const override { return m_status; }
    std::optional<WindowPlace> activeWindow() const override { return m_place; }
    qint64 compositorPid() const override { return m_kwinPid; }

    // The script that calls `service` back; empty when that is no unique connection name.
    static QString scriptFor(const QString &service);
    // The name the script is loaded under: one per process.
    static QString pluginName();

    class Receiver;

private:
    void findKWin();
    void load();
    void unload();
    void refused(const char *why);
    void setStatus(WindowOriginStatus status);
    // A call of the script; false for one that is not from KWin or not a report.
    bool receive(const QDBusMessage &message);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_firstReportWithin;
    std::unique_ptr<Receiver> m_receiver;
    std::unique_ptr<QTemporaryFile> m_script;
    QString m_kwin; // KWin's unique connection name, once known
    qint64 m_kwinPid = 0;
    bool m_loaded = false;
    WindowOriginStatus m_status = WindowOriginStatus::starting;
    std::optional<WindowPlace> m_place;
    int m_attempt = 0; // counts loads, so a late answer of an earlier one is told apart
};

} // namespace qw
