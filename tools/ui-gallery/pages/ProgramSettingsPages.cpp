// The control panel's program settings: analytics on and off, start at login on, and a start
// at login the file system refused.
#include "Gallery.h"
#include "ui/dashboard/DashboardContentAreaView.h"
#include "ui/pages/ProgramSettingsView.h"

#include <QDir>
#include <QFile>
#include <QVBoxLayout>

namespace {

using namespace qw;

// The three flags print as digits in the folder name, so true, false, true ends in 101 and no two
// combinations share a folder.
std::unique_ptr<QWidget> section(bool analytics, bool autostart, bool refused)
{
    auto holder = std::make_unique<QWidget>();
    applyDashboardWindowStyle(holder.get());
    // An autostart folder of the page's own, never the user's.
    const QString config =
        QDir::tempPath() + QStringLiteral("/qw-gallery-autostart-%1%2%3").arg(analytics).arg(autostart).arg(refused);
    // A blocker or an entry left by an earlier run would change the outcome, so each build starts
    // from an empty folder.
    QDir(config).removeRecursively();
    QDir().mkpath(config);
    if (refused) {
        QFile blocker(config + QStringLiteral("/autostart"));
        // A plain file takes the name, so no folder called autostart can be created there.
        blocker.open(QIODevice::WriteOnly);
    }
    ProgramSettingsServices services;
    // Both functions hold the same bool, so a change made in the view is read back, and the value
    // lives as long as either function.
    auto stored = std::make_shared<bool>(analytics);
    services.analyticsEnabled = [stored] { return *stored; };
    services.setAnalyticsEnabled = [stored](bool on) { *stored = on; };
    services.autostart = std::make_shared<AutostartEntry>(QStringLiteral("org.quillderwaven.QuillderWaven"),
                                                          QStringLiteral("/usr/bin/quillderwaven"), config);
    services.backendAddress = QStringLiteral("https://api.quillderwaven.example");
    auto *model = new ProgramSettingsModel(services, holder.get());
    // The refused state must also ask for the start at login, since only the attempt meets the
    // blocker. It happens before the view is built on the model.
    if (autostart || refused)
        model->setStartsAtLogin(true);
    auto *layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(new ProgramSettingsView(model, holder.get()));
    layout->addStretch(1);
    holder->resize(660, 360);
    return holder;
}

const gallery::Registration
    programSettings(QStringLiteral("program-settings"),
                    {{QStringLiteral("analytics-on"), [] { return section(true, false, false); }},
                     {QStringLiteral("analytics-off-autostart-on"), [] { return section(false, true, false); }},
                     {QStringLiteral("autostart-refused"), [] { return section(true, false, true); }}});

} // namespace
