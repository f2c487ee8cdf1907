#include "app/CommandLine.h"

#include <QtTest>

using namespace qw;
using Action = CommandLineOutcome::Action;

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("textHas");

        QTest::newRow("nothing") << QStringList{} << Action::run << 0 << QString();
        QTest::newRow("--help") << QStringList{"--help"} << Action::help << 0 << "--version";
        QTest::newRow("-h") << QStringList{"-h"} << Action::help << 0 << "Usage:";
        QTest::newRow("-?") << QStringList{"-?"} << Action::help << 0 << "--help";
        QTest::newRow("--version") << QStringList{"--version"} << Action::version << 0 << "QuillderWaven 1.0.0 (1)\n";
        QTest::newRow("-v") << QStringList{"-v"} << Action::version << 0 << "QuillderWaven ";
        // Help wins over version, wherever it stands.
        QTest::newRow("--version --help") << QStringList{"--version", "--help"} << Action::help << 0 << "Usage:";
        QTest::newRow("unknown long") << QStringList{"--frobnicate"} << Action::error << usageErrorExitCode
                                      << "quillderwaven: Unknown option 'frobnicate'.\n\nUsage:";
        QTest::newRow("unknown short") << QStringList{"-x"} << Action::error << usageErrorExitCode << "Unknown option 'x'";
        // A wrong option is an error even beside --help: the usage is printed once, to stderr.
        QTest::newRow("unknown with help") << QStringList{"--help", "--bogus"} << Action::error << usageErrorExitCode
                                           << "Unknown option 'bogus'";
        QTest::newRow("value on a flag") << QStringList{"--version=2"} << Action::error << usageErrorExitCode
                                         << "Unexpected value after '--version'.";
        QTest::newRow("positional") << QStringList{"notes.txt"} << Action::error << usageErrorExitCode
                                    << "Unexpected argument 'notes.txt'.";
        // What Qt reads itself is left for Qt, in its own spellings.
        QTest::newRow("-platform xcb") << QStringList{"-platform", "xcb"} << Action::run << 0 << QString();
        QTest::newRow("--platform=offscreen") << QStringList{"--platform=offscreen"} << Action::run << 0 << QString();
        QTest::newRow("-display :1 -name qw") << QStringList{"-display", ":1", "-name", "qw"} << Action::run << 0 << QString();
        QTest::newRow("-style Fusion -reverse") << QStringList{"-style", "Fusion", "-reverse"} << Action::run << 0 << QString();
        QTest::newRow("Qt option missing its value") << QStringList{"-platform"} << Action::error << usageErrorExitCode
                                                     << "Missing value after '-platform'.";
    }

    void outcomes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(int, exitCode);
        QFETCH(QString, textHas);
        arguments.prepend(QStringLiteral("/usr/bin/quillderwaven"));
        const CommandLineOutcome outcome = parseCommandLine(arguments);
        QCOMPARE(outcome.action, action);
        if (action != Action::run)
            QCOMPARE(outcome.exitCode, exitCode);
        QVERIFY2(outcome.text.contains(textHas), qPrintable(outcome.text));
        if (action == Action::run)
            QVERIFY(outcome.text.isEmpty());
    }

    // The help names what the program takes and nothing of Qt's own options.
    void helpListsOnlyTheProgramsOptions()
    {
        const QString help = parseCommandLine({QStringLiteral("quillderwaven"), QStringLiteral("--help")}).text;
        QVERIFY(help.contains(QStringLiteral("-h, --help, -?")));
        QVERIFY(help.contains(QStringLiteral("-v, --version")));
        for (const char *qtOption : {"platform", "display", "style", "reverse", "qmljsdebugger"})
            QVERIFY2(!help.contains(QLatin1String(qtOption)), qtOption);
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
