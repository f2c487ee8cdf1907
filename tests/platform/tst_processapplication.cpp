// A process the window system does not list (an XWayland client under weston) is named by
// its desktop entry, else by its executable; never "Unknown" while it runs.
#include "platform/workspace/ProcessApplication.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;

// Each row writes its desktop entries to a temporary data directory, starts a real "sleep" and
// asks for its name with that directory as the only one given, so the machine's own entries are
// not passed in.
class ProcessApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void namedByItsEntry_data()
    {
        QTest::addColumn<QByteArrayList>("entries"); // "file.desktop\ncontents"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("appId");
        // Has no Exec and ends with a newline, so that each row can append its own Exec line.
        const QByteArray sleeper = "org.example.Sleeper.desktop\n[Desktop Entry]\nType=Application\nName=Sleeper\n";
        QTest::newRow("Exec names the program") << QByteArrayList{sleeper + "Exec=sleep %U\n"} << "Sleeper"
                                                << "org.example.Sleeper";
        // The path is looked up because it differs between systems; the variable and the quotes
        // must not hide the program.
        QTest::newRow("by its path, through env")
            << QByteArrayList{sleeper + "Exec=env LANG=C \"" + QStandardPaths::findExecutable("sleep").toUtf8() +
                              "\"\n"}
            << "Sleeper"
            << "org.example.Sleeper";
        // Both entries run the same program and the hidden one sorts first by file name, so only
        // NoDisplay can decide for the second.
        QTest::newRow("an entry hidden from menus is passed over")
            << QByteArrayList{"a.desktop\n[Desktop Entry]\nName=Hidden\nExec=sleep\nNoDisplay=true\n",
                              sleeper + "Exec=sleep\n"}
            << "Sleeper"
            << "org.example.Sleeper";
        // As mousepad's settings entry ("mousepad --preferences") comes before its own.
        QTest::newRow("its own launcher over one with options")
            << QByteArrayList{"a.settings.desktop\n[Desktop Entry]\nName=Sleep Settings\nExec=sleep --preferences\n",
                              sleeper + "Exec=sleep %U\n"}
            << "Sleeper"
            << "org.example.Sleeper";
        // The appId is the file name less ".desktop"; the dot inside "a.settings" stays.
        QTest::newRow("one with options, where it has no other")
            << QByteArrayList{"a.settings.desktop\n[Desktop Entry]\nName=Sleep Settings\nExec=sleep --preferences\n"}
            << "Sleep Settings"
            << "a.settings";
        // "sleepy" begins with "sleep", so a match on the beginning alone would fail here; name
        // and appId both fall back to the executable.
        QTest::newRow("another program's entry") << QByteArrayList{sleeper + "Exec=sleepy\n"} << "sleep"
                                                 << "sleep";
        QTest::newRow("no entries") << QByteArrayList{} << "sleep"
                                    << "sleep";
    }

    void namedByItsEntry()
    {
        QFETCH(QByteArrayList, entries);
        QFETCH(QString, name);
        QFETCH(QString, appId);
        QTemporaryDir data;
        QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("applications"))));
        for (const QByteArray &entry : entries) {
            // The first newline parts name from contents: in "a.desktop\n[Desktop Entry]..." it is
            // at 9, so left(9) is the file name and mid(10) starts at the group header.
            QFile f(
                data.filePath(QStringLiteral("applications/") + QString::fromUtf8(entry.left(entry.indexOf('\n')))));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Closed, and so flushed, when f goes out of scope at the end of each turn, before the
            // lookup reads it.
            f.write(entry.mid(entry.indexOf('\n') + 1));
        }
        QProcess sleeping;
        sleeping.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeping.waitForStarted());
        const qint64 pid = sleeping.processId();
        // Must come while the process runs; the result is kept, so the process can be ended before
        // any comparison returns early.
        const RunningApplication app = applicationOfProcess(pid, {data.path()});
        sleeping.kill();
        // Waiting also reaps the child; until then its pid would still exist and the last check
        // could find it.
        QVERIFY(sleeping.waitForFinished());
        QCOMPARE(app.processIdentifier, pid);
        QCOMPARE(app.localizedName, name);
        QCOMPARE(app.appId, appId);
        // Gone: nothing to name.
        QCOMPARE(applicationOfProcess(pid, {data.path()}).localizedName, QString());
    }
};

QTEST_GUILESS_MAIN(ProcessApplicationTest)

#include "tst_processapplication.moc"
