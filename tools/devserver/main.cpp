/*
 * Takes a port from the command line, registers the analytics routes on the server's HTTP server
 * before it starts listening, prints the addresses and then serves from the Qt event loop. A bad
 * port exits with 2, a failed listen with 1.
 */
#include "AnalyticsSinks.h"
#include "DevServer.h"

#include "core/Constants.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillderwaven-devserver"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local development backend and identity provider (loopback only)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("N"), QString::number(qw::config::devServerPort()));
    parser.addOption(portOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // Checked before the cast to quint16 below, which would wrap: 70000 would quietly become port
    // 4464.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "Invalid port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    // The sinks outlive the server whose routes call them.
    qw::devserver::AnalyticsSinks sinks;
    qw::dev::DevServer server;
    sinks.registerRoutes(server.httpServer());
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "Could not listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("QuillderWaven development backend on %s\n  API %s\n  provider %s\n  analytics %s/analytics/received\n",
                qPrintable(server.origin()), qPrintable(server.apiBaseURL()), qPrintable(server.oidcDomain()),
                qPrintable(server.origin()));
    // Output to a pipe is buffered, and exec() does not return while serving, so a reader would
    // not see the addresses without this flush.
    std::fflush(stdout);
    return app.exec();
}
