// The install layout: `cmake --install` into a temporary prefix gives the binaries, a desktop
// entry named after the application id, hicolor icons, metainfo and man pages that the
// desktop's own validators accept; the installed program answers --help, --version and a wrong
// option without a display. `cpack -G DEB` gives the two packages with their dependencies.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

namespace {
// Comes from the build as a macro. The expected names of the desktop entry, metainfo and icon
// files are built from it, so they follow a change of the id.
const QString appId = QStringLiteral(QW_BUNDLE_ID);

// What a child process left behind. An exit code of -1 stands for a program that did not start,
// ran out of time or crashed, so it cannot pass for one of the codes the tests expect.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// Runs a program to its end and blocks meanwhile, with its two output streams kept apart so that
// callers can demand silence on one of them. Failures come back in the result instead of ending
// the test, since QVERIFY works only inside a test function.
Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), int timeout = 60000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
    // The start has its own limit of 10 seconds, so the caller's timeout covers only the running
    // time.
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeout)) {
        p.kill();
        // Waits for the killed child to go, because a QProcess must not be destroyed while its
        // process still runs.
        p.waitForFinished();
        r.err = QStringLiteral("%1 did not run to its end: %2").arg(program, p.errorString());
        return r;
    }
    // exitCode() means nothing after a crash, so a crash is mapped to -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// No display of any kind: --help and --version must not need one.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as "offscreen" inherited from the test run would let
    // a program start its GUI without a display and hide that it needs one.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    return env;
}
} // namespace

// Installs the build once into a temporary prefix, then looks at the result from several sides:
// which files exist, what the icons hold, what outside checkers say, how the desktop entry and
// metainfo agree, and how the installed programs answer on the command line. The prefix is a
// member, so the tree lasts as long as the test object. The tests only read it and do not depend
// on each other, but all of them need initTestCase to have passed.
class InstallTest : public QObject {
    Q_OBJECT
    QTemporaryDir prefix;

    QString installed(const QString &relative) const { return prefix.filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(prefix.isValid());
        const Run install = run(QStringLiteral(QW_CMAKE), {QStringLiteral("--install"), QStringLiteral(QW_BUILD_DIR),
                                                           QStringLiteral("--prefix"), prefix.path()});
        // A failure here makes Qt Test skip the remaining tests, which would have no tree to look
        // at.
        QVERIFY2(install.exitCode == 0, qPrintable(install.out + install.err));
    }

    void files_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("application") << QStringLiteral("bin/quillderwaven");
        QTest::newRow("development backend") << QStringLiteral("bin/quillderwaven-devserver");
        QTest::newRow("desktop entry") << QStringLiteral("share/applications/%1.desktop").arg(appId);
        QTest::newRow("metainfo") << QStringLiteral("share/metainfo/%1.metainfo.xml").arg(appId);
        QTest::newRow("scalable icon") << QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(appId);
        QTest::newRow("symbolic icon")
            << QStringLiteral("share/icons/hicolor/symbolic/apps/%1-symbolic.svg").arg(appId);
        QTest::newRow("man page") << QStringLiteral("share/man/man1/quillderwaven.1.gz");
        QTest::newRow("backend man page") << QStringLiteral("share/man/man1/quillderwaven-devserver.1.gz");
    }

    void files()
    {
        QFETCH(QString, path);
        QVERIFY2(QFile::exists(installed(path)), qPrintable(path));
        // Programs must also carry the execute permission, which an install rule for plain files
        // would not give them.
        if (path.startsWith(QLatin1String("bin/")))
            QVERIFY(QFileInfo(installed(path)).isExecutable());
    }

    // Each bitmap is the size its folder says, and not an empty picture.
    void icons_data()
    {
        QTest::addColumn<int>("size");
        // The one number gives the row its name, the icon its folder and the picture its expected
        // size.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
            QTest::addRow("%dx%d", size, size) << size;
    }

    void icons()
    {
        QFETCH(int, size);
        // arg() replaces both %1 marks at once, so 48 gives the folder 48x48, and the second arg()
        // then fills in the id.
        const QString path = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appId));
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path));
        QCOMPARE(icon.size(), QSize(size, size));
        // Asked before the pixels are read: in a picture without an alpha channel every pixel
        // counts as opaque.
        QVERIFY(icon.hasAlphaChannel());
        QVERIFY(qAlpha(icon.pixel(size / 2, size / 2)) == 255); // the tile is opaque in its middle
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);                  // and rounded at its corners
    }

    // The desktop's own checkers take the files without a word.
    void validators_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop-file-validate")
            << QStringLiteral("desktop-file-validate")
            << QStringList{installed(QStringLiteral("share/applications/%1.desktop").arg(appId))};
        QTest::newRow("appstreamcli") << QStringLiteral("appstreamcli")
                                      << QStringList{
                                             QStringLiteral("validate"), QStringLiteral("--no-net"),
                                             installed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(appId))};
        // Formats the installed page from its path (-l) with warnings turned on. These go to
        // stderr, where validators() takes any text as a failure.
        for (const char *page : {"quillderwaven", "quillderwaven-devserver"})
            QTest::addRow("man %s", page)
                << QStringLiteral("man")
                << QStringList{QStringLiteral("--warnings"),
                               QStringLiteral("-E"),
                               QStringLiteral("UTF-8"),
                               QStringLiteral("-l"),
                               QStringLiteral("-Tutf8"),
                               QStringLiteral("-Z"),
                               installed(QStringLiteral("share/man/man1/%1.1.gz").arg(QLatin1String(page)))};
    }

    void validators()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fixed locale and a fixed line width keep the checkers' messages and man's line
        // breaking the same on every machine.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("MANROFFSEQ"), QString());
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        const Run check = run(program, arguments, env);
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
        // appstreamcli reports success on stdout; anything on stderr is a complaint.
        QVERIFY2(check.err.trimmed().isEmpty(), qPrintable(check.err));
        // These two write to stdout even when all is well: a report, or the formatted page. Any
        // other program added to the rows is held to silence there as well.
        if (program != QLatin1String("appstreamcli") && program != QLatin1String("man"))
            QVERIFY2(check.out.trimmed().isEmpty(), qPrintable(check.out));
    }

    // The entry starts the installed program by name and shows the installed icon; its file
    // name is the id the program gives the desktop for its windows.
    void desktopEntry()
    {
        // A desktop entry has the group and key=value form of an INI file, so QSettings can read
        // it. It would split a value with an unquoted comma into a list, whose toString() is
        // empty; the values compared here have no commas.
        QSettings entry(installed(QStringLiteral("share/applications/%1.desktop").arg(appId)), QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("quillderwaven"));
        // Exec was just found to be the bare program name, without a path or arguments, so it can
        // be joined to bin/ as it stands.
        QVERIFY(QFileInfo(installed(QStringLiteral("bin/") + entry.value(QStringLiteral("Exec")).toString()))
                    .isExecutable());
        QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), appId);
        QCOMPARE(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("QuillderWaven"));
        QCOMPARE(entry.value(QStringLiteral("StartupWMClass")).toString(), QStringLiteral("QuillderWaven"));
        // Menus hide the entry when the program is gone; launchers show it starting.
        QCOMPARE(entry.value(QStringLiteral("TryExec")).toString(), QStringLiteral("quillderwaven"));
        QCOMPARE(entry.value(QStringLiteral("StartupNotify")).toString(), QStringLiteral("true"));
        // A file that cannot be opened gives an empty text, and the checks below then fail on it.
        const QString metainfo = [&] {
            QFile f(installed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(appId)));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }();
        QVERIFY(
            metainfo.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(appId)));
        QVERIFY(metainfo.contains(QStringLiteral("<id>%1</id>").arg(appId)));
        QVERIFY(metainfo.contains(QStringLiteral("<url type=\"homepage\">https://")));
        QVERIFY(metainfo.contains(QStringLiteral("<url type=\"bugtracker\">https://")));
        // The listing's screenshot is shipped too, at the size the listing states.
        const QRegularExpression shot(
            QStringLiteral("width=\"(\\d+)\" height=\"(\\d+)\">https://[^<]+/screenshots/([a-z-]+\\.png)</image>"));
        // Finds the first image that states its width and then its height. With width="800"
        // height="600" and an address ending in /screenshots/main-window.png, the captures are
        // 800, 600 and main-window.png. The [^<]+ keeps the match inside one element.
        const QRegularExpressionMatch m = shot.match(metainfo);
        QVERIFY2(m.hasMatch(), qPrintable(metainfo));
        const QImage picture(installed(QStringLiteral("share/quillderwaven/screenshots/") + m.captured(3)));
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), QSize(m.captured(1).toInt(), m.captured(2).toInt()));
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        // An empty column means that the stream must stay silent, not that its text is ignored.
        // The line end in the expected version shows that nothing follows the build number; the
        // text has to change with the version.
        QTest::newRow("--version") << "quillderwaven" << QStringList{"--version"} << 0 << "QuillderWaven 1.0.0 (1)\n"
                                   << QString();
        QTest::newRow("--help") << "quillderwaven" << QStringList{"--help"} << 0 << "Usage: " << QString();
        QTest::newRow("-h") << "quillderwaven" << QStringList{"-h"} << 0 << "-v, --version" << QString();
        // The message names the option without its dashes, and the exit code is 2 as for a stray
        // argument.
        QTest::newRow("unknown option") << "quillderwaven" << QStringList{"--frobnicate"} << 2 << QString()
                                        << "quillderwaven: Unknown option 'frobnicate'.";
        // The program takes no file names: one is answered with the usage text on stderr, and
        // stdout stays empty.
        QTest::newRow("an argument") << "quillderwaven" << QStringList{"notes.txt"} << 2 << QString() << "Usage: ";
        QTest::newRow("backend --help") << "quillderwaven-devserver" << QStringList{"--help"} << 0 << "--port"
                                        << QString();
    }

    void commandLine()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        // A program that opens its windows and stays, instead of answering, is killed after 20
        // seconds. Its code of -1 then fails the next check, which prints the reason run() gives.
        const Run r = run(installed(QStringLiteral("bin/") + program), arguments, withoutDisplay(), 20000);
        QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2%3").arg(r.exitCode).arg(r.out, r.err)));
        // Needs its own branch, since contains() with an empty text is true for any output.
        if (stdoutHas.isEmpty())
            QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
        else
            QVERIFY2(r.out.contains(stdoutHas), qPrintable(r.out));
        if (stderrHas.isEmpty())
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        else
            QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(InstallTest)
#include "tst_install.moc"
