#pragma once

#include "ui/kit/Style.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;

namespace qw {

// Start at login: the program's XDG autostart entry, "<desktop file id>.desktop" in the
// "autostart" folder of the user's config folder (XDG_CONFIG_HOME, else ~/.config).
class AutostartEntry {
public:
    // `configHome` empty: as the environment says now.
    AutostartEntry(QString desktopFileId, QString program, QString configHome = {});

    QString path() const;
    // An entry is there and not switched off ("Hidden=true" or autostart disabled).
    bool isEnabled() const;
    // Writes the entry or removes it; throws Error with the reason when the file system refuses.
    void setEnabled(bool on);
    // What the entry holds: starts `program`, named and drawn as the program is.
    QByteArray contents() const;

private:
    QString m_id;
    QString m_program;
    QString m_configHome;
};

// What the program settings read and change; the running program's own by default.
struct ProgramSettingsServices {
    std::function<bool()> analyticsEnabled;
    std::function<void(bool)> setAnalyticsEnabled; // the stored switch for all trackers at once
    std::shared_ptr<AutostartEntry> autostart;
    QString backendAddress; // the API origin in use

    // The process's analytics manager, its autostart entry and endpoints.
    static ProgramSettingsServices processDefaults();
};

// The logic of the program settings: the analytics switch, start at login and the backend
// address (read only). A change that fails keeps the old value and says why.
class ProgramSettingsModel : public QObject {
    Q_OBJECT
public:
    explicit ProgramSettingsModel(ProgramSettingsServices services = ProgramSettingsServices::processDefaults(),
                                  QObject *parent = nullptr);

    bool analyticsEnabled() const;
    bool startsAtLogin() const;
    QString backendAddress() const { return m_services.backendAddress; }
    QString errorText() const { return m_error; }

    void setAnalyticsEnabled(bool on);
    void setStartsAtLogin(bool on);

signals:
    void changed();

private:
    ProgramSettingsServices m_services;
    QString m_error;
};

// The program settings as a section of the control panel: two switches and the backend's
// address, each with its label as accessible name.
class ProgramSettingsView : public QWidget {
    Q_OBJECT
public:
    // Over a model the caller owns, or one of its own on the process defaults.
    explicit ProgramSettingsView(ProgramSettingsModel *model = nullptr, QWidget *parent = nullptr);

    ProgramSettingsModel *model() const { return m_model; }
    kit::Switch *analyticsSwitch() const { return m_analytics; }
    kit::Switch *autostartSwitch() const { return m_autostart; }
    QLineEdit *backendField() const { return m_backend; }
    QLabel *errorLabel() const { return m_error; }

    static QString analyticsLabel();
    static QString autostartLabel();
    static QString backendLabel();

private:
    void refresh();

    ProgramSettingsModel *m_model;
    kit::Switch *m_analytics = nullptr;
    kit::Switch *m_autostart = nullptr;
    QLineEdit *m_backend = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace qw
