// `cpack -G DEB` makes the application's package and the development backend's, each with
// the dependencies its binary and its run time need, and each holding only its own files.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Runs a program and returns its stdout and stderr as one text, which serves both as a value to
// check and as a log to print. The exit code is handed out only to callers that pass a pointer.
QString output(const QString &program, const QStringList &arguments, int *exitCode = nullptr, int timeout = 60000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(timeout)) {
        p.kill();
        // The killed child must be gone before its exit status is read; it then counts as crashed
        // and gives -1.
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll());
}
} // namespace

// Packs the build once with CPack into a temporary folder and then questions the two packages
// through dpkg-deb. deb() finds a package's file, field() reads one entry of its control data, and
// the tests compare names, dependencies and file lists with their rows. Rows with present set to
// false matter as much as the others: they keep the two packages apart and keep unwanted
// dependencies out. The tests only read the packages, but initTestCase must have made them first.
class PackageTest : public QObject {
    Q_OBJECT
    QTemporaryDir out;

    // The underscore ends the package name in a .deb file name, so "quillderwaven_*.deb" does not
    // match the file of quillderwaven-devserver. No match, or more than one, gives an empty
    // string, which names() reports along with the folder's content.
    QString deb(const QString &package) const
    {
        const QStringList found = QDir(out.path()).entryList({package + QStringLiteral("_*.deb")}, QDir::Files);
        return found.size() == 1 ? out.filePath(found.constFirst()) : QString();
    }
    // dpkg-deb -f prints the value of the one field asked for; trimming takes off the line end, so
    // that values can be compared exactly.
    QString field(const QString &package, const char *name) const
    {
        return output(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb(package), QLatin1String(name)}).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(out.isValid());
        int rc = -1;
        // Works from the CPackConfig.cmake of the build folder, while -B sends the packages to the
        // temporary folder. The limit of 280 seconds stays under the five minutes that Qt Test by
        // default allows one test function, so a slow run still ends with its log.
        const QString log = output(QStringLiteral(QW_CPACK),
                                   {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path(),
                                    QStringLiteral("--config"), QStringLiteral(QW_BUILD_DIR "/CPackConfig.cmake")},
                                   &rc, 280000);
        QVERIFY2(rc == 0, qPrintable(log));
    }

    void names_data()
    {
        QTest::addColumn<QString>("package");
        QTest::newRow("application") << QStringLiteral("quillderwaven");
        QTest::newRow("development backend") << QStringLiteral("quillderwaven-devserver");
    }

    void names()
    {
        QFETCH(QString, package);
        QVERIFY2(!deb(package).isEmpty(), qPrintable(QDir(out.path()).entryList().join(' ')));
        QCOMPARE(field(package, "Package"), package);
        // The program's version, then the package revision after the hyphen. It must change with
        // the version.
        QCOMPARE(field(package, "Version"), QStringLiteral("1.0.0-1"));
        QVERIFY(!field(package, "Maintainer").isEmpty());
        QVERIFY(!field(package, "Description").isEmpty());
    }

    // What each package needs: its libraries (from the binary) and what it loads or talks to.
    void dependencies_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("has");
        QTest::addColumn<bool>("present");
        const QString app = QStringLiteral("quillderwaven");
        // The texts are searched for as parts of the whole field. A name may thus be given without
        // its version: "libqt6widgets6" also finds "libqt6widgets6 (>= 6.4)".
        QTest::newRow("accessibility bus") << app << "Depends"
                                           << "at-spi2-core" << true;
        QTest::newRow("SQLite driver") << app << "Depends"
                                       << "libqt6sql6-sqlite" << true;
        // Any Secret Service provider, recommended as Debian's own Secret Service clients do; no
        // one desktop's wallet (nor its manager's KDE libraries) required.
        QTest::newRow("Secret Service") << app << "Recommends"
                                        << "gnome-keyring | libkf5wallet-bin (>= 5.97) | keepassxc" << true;
        // The keyring may appear among the recommended packages but not here, or the application
        // could not be installed without it.
        QTest::newRow("no keyring required") << app << "Depends"
                                             << "gnome-keyring" << false;
        QTest::newRow("no wallet manager") << app << "Depends"
                                           << "kwalletmanager" << false;
        QTest::newRow("nor recommended") << app << "Recommends"
                                         << "kwalletmanager" << false;
        QTest::newRow("widgets library") << app << "Depends"
                                         << "libqt6widgets6" << true;
        QTest::newRow("SVG library and plug-ins") << app << "Depends"
                                                  << "libqt6svg6" << true;
        QTest::newRow("libsecret") << app << "Depends"
                                   << "libsecret-1-0" << true;
        QTest::newRow("XTest") << app << "Depends"
                               << "libxtst6" << true;
        QTest::newRow("emoji font") << app << "Recommends"
                                    << "fonts-noto-color-emoji" << true;
        // Checked in both fields, because apt installs recommended packages by default too.
        QTest::newRow("the backend is not pulled in") << app << "Depends"
                                                      << "quillderwaven-devserver" << false;
        QTest::newRow("nor suggested") << app << "Recommends"
                                       << "quillderwaven-devserver" << false;
        const QString dev = QStringLiteral("quillderwaven-devserver");
        QTest::newRow("backend's HTTP server") << dev << "Depends"
                                               << "libqt6httpserver6" << true;
        // The backend is a server without windows, so a widgets dependency would mean that its
        // binary links more than it should.
        QTest::newRow("backend needs no widgets") << dev << "Depends"
                                                  << "libqt6widgets6" << false;
    }

    void dependencies()
    {
        QFETCH(QString, package);
        QFETCH(QString, fieldName);
        QFETCH(QString, has);
        QFETCH(bool, present);
        const QString value = field(package, qPrintable(fieldName));
        // One comparison serves both kinds of row. A field that lacks "gnome-keyring" gives false,
        // which equals a present of false and passes.
        QVERIFY2(value.contains(has) == present, qPrintable(fieldName + QStringLiteral(": ") + value));
    }

    void contents_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("present");
        const QString app = QStringLiteral("quillderwaven");
        const QString dev = QStringLiteral("quillderwaven-devserver");
        const QString id = QStringLiteral(QW_BUNDLE_ID);
        // dpkg-deb lists paths relative to the root with a leading "./", and the rows must write
        // them the same way.
        QTest::newRow("app binary") << app << "./usr/bin/quillderwaven" << true;
        QTest::newRow("desktop entry") << app << QStringLiteral("./usr/share/applications/%1.desktop").arg(id) << true;
        QTest::newRow("metainfo") << app << QStringLiteral("./usr/share/metainfo/%1.metainfo.xml").arg(id) << true;
        QTest::newRow("icon") << app << QStringLiteral("./usr/share/icons/hicolor/48x48/apps/%1.png").arg(id) << true;
        QTest::newRow("man page") << app << "./usr/share/man/man1/quillderwaven.1.gz" << true;
        QTest::newRow("copyright") << app << "./usr/share/doc/quillderwaven/copyright" << true;
        // With the row "no app in the backend" this shows that neither package carries the other's
        // program, so both can be installed side by side.
        QTest::newRow("no backend in the app") << app << "./usr/bin/quillderwaven-devserver" << false;
        QTest::newRow("backend binary") << dev << "./usr/bin/quillderwaven-devserver" << true;
        QTest::newRow("backend man page") << dev << "./usr/share/man/man1/quillderwaven-devserver.1.gz" << true;
        QTest::newRow("no app in the backend") << dev << "./usr/bin/quillderwaven" << false;
        QTest::newRow("no desktop entry in the backend")
            << dev << QStringLiteral("./usr/share/applications/%1.desktop").arg(id) << false;
    }

    void contents()
    {
        QFETCH(QString, package);
        QFETCH(QString, path);
        QFETCH(bool, present);
        const QString listing = output(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb(package)});
        QStringList paths;
        // A listing line holds permissions, owner, size, date, time and path, so the last word is
        // the path. This works for plain files without spaces in their names; for a symbolic link
        // the last word is its target.
        for (const QString &line : listing.split('\n', Qt::SkipEmptyParts))
            paths.append(line.section(' ', -1));
        // Looks for a whole entry of the list, not for a part of a text as dependencies() does.
        // "./usr/bin/quillderwaven" is therefore not found in "./usr/bin/quillderwaven-devserver",
        // which the row "no app in the backend" relies on.
        QVERIFY2(paths.contains(path) == present, qPrintable(path));
    }
};

QTEST_GUILESS_MAIN(PackageTest)
#include "tst_package.moc"
