// qw-bench-floor: a Qt program on the desktop that does nothing but wake at the monitor's
// interval. Measured beside the monitor, it shows what those wake-ups cost on this machine by
// themselves, at the load of the moment.
#include "accessibility/AccessibilityManager.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTimer pass;
    QObject::connect(&pass, &QTimer::timeout, &app, [] {});
    pass.start(qw::AccessibilityMonitorIntervals().pollInterval);
    return app.exec();
}
