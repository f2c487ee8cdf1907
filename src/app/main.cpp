#include "app/MainApp.h"
#include "core/Constants.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(qw::config::appDisplayName());
    QApplication::setApplicationVersion(qw::config::appVersion());
    QApplication::setDesktopFileName(qw::config::appBundleIdentifier());
    // A tray application: closing windows never ends the process.
    QApplication::setQuitOnLastWindowClosed(false);

    qw::MainApp mainApp;
    mainApp.start();
    return app.exec();
}
