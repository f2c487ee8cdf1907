/*
 * Lets the user switch usage analytics and start at login, and shows the backend address read
 * only. A click on a switch goes to ProgramSettingsModel, which passes it to its services and then
 * emits changed(); the view answers by reading both switches and the error back, so a switch shows
 * the stored state even after a failure. Start at login has no copy in memory: AutostartEntry
 * finds and parses the autostart file on each query. Its failures travel as Error exceptions up to
 * the model, which turns them into the text under the card.
 */
#include "ProgramSettingsView.h"

#include "analytics/AnalyticsManager.h"
#include "core/Constants.h"
#include "core/Error.h"
#include "core/Logging.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QSettings>
#include <QVBoxLayout>

namespace qw {

QW_LOGGING_CATEGORY(lcProgramSettings, "ProgramSettings")

namespace {
// A desktop entry's Exec field: the path quoted when it holds what the field would split on.
QString execField(const QString &program)
{
    // One of these characters is enough to have the whole path quoted. The percent sign isn't
    // among them, as it needs doubling with or without quotes: /opt/a%b becomes /opt/a%%b, or it
    // would be read as a field code.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (const QChar c : program)
        quote = quote || reserved.contains(c);
    if (!quote)
        return QString(program).replace(QLatin1String("%"), QLatin1String("%%"));
    QString escaped;
    // The four characters that stay special inside double quotes get a backslash first. With the
    // doubling below, /opt/my app/$x ends as "/opt/my app/\\$x", and a backslash in the path ends
    // as four.
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // Inside the quotes a backslash is itself escaped once more by the entry's string rules.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
} // namespace

AutostartEntry::AutostartEntry(QString desktopFileId, QString program, QString configHome)
    : m_id(std::move(desktopFileId)), m_program(std::move(program)), m_configHome(std::move(configHome))
{}

QString AutostartEntry::path() const
{
    // Worked out anew on each call, so with no folder given to the constructor a changed
    // environment is followed. A relative folder given there isn't used either: it also ends at
    // ~/.config.
    QString home = m_configHome;
    if (home.isEmpty())
        home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // As the XDG base directories have it: a relative XDG_CONFIG_HOME is ignored.
    if (home.isEmpty() || QDir::isRelativePath(home))
        home = QDir::homePath() + QStringLiteral("/.config");
    return home + QStringLiteral("/autostart/") + m_id + QStringLiteral(".desktop");
}

bool AutostartEntry::isEnabled() const
{
    const QString file = path();
    // Both tests below pass when their key is missing, so without this check an absent file would
    // count as enabled.
    if (!QFileInfo::exists(file))
        return false;
    QSettings entry(file, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    // Outer spaces and case are ignored, so "TRUE" matches "true". A missing key gives an empty
    // string, which matches neither value and leaves the entry on.
    const auto off = [&](const QString &key, const QString &value) {
        return entry.value(key).toString().trimmed().compare(value, Qt::CaseInsensitive) == 0;
    };
    return !off(QStringLiteral("Hidden"), QStringLiteral("true")) &&
           !off(QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("false"));
}

// No line here reads as off in isEnabled(), so an entry just written counts as enabled.
QByteArray AutostartEntry::contents() const
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=%1\n").arg(config::appDisplayName());
    text += QStringLiteral("Comment=Rewrite and check the text you select in other applications\n");
    // Started in the tray at login, where the desktop has one.
    text += QStringLiteral("Exec=%1 --hidden\n").arg(execField(m_program));
    text += QStringLiteral("Icon=%1\n").arg(m_id);
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

void AutostartEntry::setEnabled(bool on)
{
    const QString file = path();
    if (!on) {
        // An absent file is already the wanted result, so switching off twice succeeds.
        if (QFileInfo::exists(file) && !QFile::remove(file))
            throw Error(QCoreApplication::translate("ProgramSettings", "Could not remove the start-at-login entry."));
        return;
    }
    // mkpath() makes every missing parent and also succeeds when the folder is there, so an
    // account without ~/.config works too.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        throw Error(QCoreApplication::translate("ProgramSettings", "Could not create the autostart folder."));
    // QSaveFile writes a link's target: whatever the link points at would become our entry.
    if (QFileInfo(file).isSymLink())
        throw Error(QCoreApplication::translate("ProgramSettings",
                                                "Could not write the start-at-login entry: %1 is a symbolic link. "
                                                "Remove the link, then switch Start at Login on again.")
                        .arg(file));
    // QSaveFile writes to a temporary file that commit() renames into place, replacing the whole
    // entry. The checks stop at the first failure, and without a commit the earlier entry stays as
    // it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(contents()) < 0 || !out.commit())
        throw Error(QCoreApplication::translate("ProgramSettings", "Could not write the start-at-login entry."));
}

ProgramSettingsServices ProgramSettingsServices::processDefaults()
{
    ProgramSettingsServices services;
    services.analyticsEnabled = [] { return AnalyticsManager::shared().isEnabled(); };
    // Stored and handed to every tracker; the task runs on by itself.
    services.setAnalyticsEnabled = [](bool on) { AnalyticsManager::shared().setEnabled(on); };
    QString program = QCoreApplication::applicationFilePath();
    // A desktop looks a bare name in Exec up on PATH, so the entry can still start a program
    // installed there when its full path is unknown.
    if (program.isEmpty())
        program = QStringLiteral("quillderwaven");
    services.autostart = std::make_shared<AutostartEntry>(config::appId(), program);
    services.backendAddress = config::apiOrigin();
    return services;
}

ProgramSettingsModel::ProgramSettingsModel(ProgramSettingsServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{}

bool ProgramSettingsModel::analyticsEnabled() const
{
    return m_services.analyticsEnabled ? m_services.analyticsEnabled() : false;
}

bool ProgramSettingsModel::startsAtLogin() const { return m_services.autostart && m_services.autostart->isEnabled(); }

void ProgramSettingsModel::setAnalyticsEnabled(bool on)
{
    // Also drops a message left by a failed start-at-login change, since both settings share one
    // error text.
    m_error.clear();
    if (m_services.setAnalyticsEnabled)
        m_services.setAnalyticsEnabled(on);
    emit changed();
}

void ProgramSettingsModel::setStartsAtLogin(bool on)
{
    m_error.clear();
    if (m_services.autostart) {
        // setEnabled() throws when the entry can't be changed. The exception is caught here
        // because the call comes from a signal, and Qt doesn't support exceptions thrown through
        // signal delivery.
        try {
            m_services.autostart->setEnabled(on);
            qCInfo(lcProgramSettings, "Start at login %s", on ? "on" : "off");
        } catch (const Error &error) {
            qCWarning(lcProgramSettings, "Start at login could not be changed");
            m_error = error.description();
        }
    }
    // Sent after a failure too: the view then reads the state back from the file and shows the
    // error.
    emit changed();
}

QString ProgramSettingsView::analyticsLabel() { return tr("Usage Analytics"); }
QString ProgramSettingsView::autostartLabel() { return tr("Start at Login"); }
QString ProgramSettingsView::backendLabel() { return tr("Backend Address"); }

ProgramSettingsView::ProgramSettingsView(ProgramSettingsModel *model, QWidget *parent)
    : QWidget(parent),
      m_model(model ? model : new ProgramSettingsModel(ProgramSettingsServices::processDefaults(), this))
{
    setObjectName(QStringLiteral("ProgramSettingsView"));
    auto *section = new QVBoxLayout(this);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(kit::mediumSpacing);
    section->addWidget(kit::plainLabel(tr("Program"), kit::font(kit::TextStyle::headline), kit::palette::ink(), this));

    auto *card = new kit::RoundedPanel(kit::palette::controlBackground(), kit::smallCardRadius, QColor(), this);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    rows->setSpacing(kit::formRowSpacing);
    // Builds one labelled row and hands the new switch back through the reference, so both calls
    // must come before the connects and the tab order below use the members.
    auto switchRow = [&](const QString &label, const QString &caption, kit::Switch *&control) {
        auto *row = new QHBoxLayout;
        row->setSpacing(kit::defaultSpacing);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(kit::smallSpacing);
        texts->addWidget(kit::plainLabel(label, kit::font(kit::TextStyle::body), kit::palette::ink(), card));
        texts->addWidget(
            kit::plainLabel(caption, kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), card, true));
        row->addLayout(texts, 1);
        control = new kit::Switch(kit::Switch::Size::regular, card);
        control->setAccessibleName(label);
        control->setAccessibleDescription(caption);
        row->addWidget(control, 0, Qt::AlignVCenter);
        rows->addLayout(row);
    };
    switchRow(analyticsLabel(),
              tr("Sends anonymous usage events that help improve QuillderWaven. Off: nothing is sent."), m_analytics);
    switchRow(autostartLabel(), tr("Starts QuillderWaven when you log in to the desktop."), m_autostart);

    auto *backend = new QVBoxLayout;
    backend->setSpacing(kit::smallSpacing);
    backend->addWidget(kit::plainLabel(backendLabel(), kit::font(kit::TextStyle::body), kit::palette::ink(), card));
    m_backend = new QLineEdit(card);
    m_backend->setReadOnly(true);
    m_backend->setAccessibleName(backendLabel());
    m_backend->setText(m_model->backendAddress());
    // setText() leaves the cursor at the end; moving it back shows the start of an address longer
    // than the field.
    m_backend->setCursorPosition(0);
    backend->addWidget(m_backend);
    backend->addWidget(kit::plainLabel(tr("Set by the administrator in QuillderWaven.conf, section [backend]."),
                                       kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), card, true));
    rows->addLayout(backend);
    section->addWidget(card);

    m_error = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::systemRed(), this, true);
    m_error->setObjectName(QStringLiteral("programSettingsError"));
    section->addWidget(m_error);

    // A click asks the model; the switch then shows what is stored.
    connect(m_analytics, &kit::Switch::toggleRequested, m_model, &ProgramSettingsModel::setAnalyticsEnabled);
    connect(m_autostart, &kit::Switch::toggleRequested, m_model, &ProgramSettingsModel::setStartsAtLogin);
    connect(m_model, &ProgramSettingsModel::changed, this, &ProgramSettingsView::refresh);
    setTabOrder(m_analytics, m_autostart);
    setTabOrder(m_autostart, m_backend);
    // changed() comes only after a request to change something, so the first values are fetched
    // here; this also hides the empty error label.
    refresh();
}

void ProgramSettingsView::refresh()
{
    m_analytics->setChecked(m_model->analyticsEnabled());
    m_autostart->setChecked(m_model->startsAtLogin());
    m_error->setText(m_model->errorText());
    m_error->setAccessibleName(m_model->errorText());
    m_error->setVisible(!m_model->errorText().isEmpty());
}

} // namespace qw
