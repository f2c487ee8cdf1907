// The user's settings file stays as the user wrote it; the program's own state lives in a
// private file of its own; links in place of either are refused.
#include "core/Constants.h"
#include "core/PrivateSettings.h"
#include "core/SettingsFile.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace qw;

namespace {
// The mask drops the file type bits, so a regular file's 0100600 becomes 0600. A path that cannot
// be examined gives 0, which matches none of the modes expected below. stat follows links, so a
// link would report its target's mode.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

// Tells a file that was replaced from one left in place, even when the bytes are equal. A path
// that cannot be examined gives 0.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A missing file and an empty one both give an empty array, so tests that must tell them apart ask
// QFileInfo::exists as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first, since opening a file for writing does not. The text is flushed
// when f closes at the end of the function, so callers can read it at once. A failed QVERIFY here
// marks the test as failed but leaves only this helper; the calling slot runs on.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Holds both comment signs, a blank line and an equals sign with and without blanks, so an edit
// that tidies anything shows in a byte comparison. It has no [General] section, which makes adding
// a key without a section create one.
const QByteArray annotated = "# Pointed at the staging backend by the administrator\n"
                             "[backend]\n"
                             "; the gateway\n"
                             "api_origin = https://staging.example.org\n"
                             "\n"
                             "[team]\n"
                             "colour=blue\n";

// The keys that belong in the state file. Keep them in alphabetical order:
// earlierBuildsFileReadOnce compares this list with sorted keys.
const QStringList stateKeys{QStringLiteral("analytics_client_id"), QStringLiteral("posthog_distinct_id")};
} // namespace

// The slots share one temporary folder and a running number. Slots that run once per row put that
// number in their paths, so a row does not meet files left by another; the slots that run once use
// fixed names of their own.
class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each row, and a failure here skips the row instead of letting it
    // work on paths in a folder that was not made.
    void init() { QVERIFY(m_dir.isValid()); }

    // One key's line changes; every other byte stays.
    void editsTouchOnlyTheirLine_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // The indent before the key stays, while the blanks around the equals sign and after the
        // value go: "  analytics_enabled = true   " becomes "  analytics_enabled=false".
        QTest::newRow("value replaced, comments and spacing kept")
            << QByteArray("; mine\n[General]\n  analytics_enabled = true   \n# end\n") << "analytics_enabled"
            << "false" << QByteArray("; mine\n[General]\n  analytics_enabled=false\n# end\n");
        // A key without a slash belongs to [General]. The new line follows the section's last
        // entry and comes before the blank line that parts it from [backend].
        QTest::newRow("added at the end of its section")
            << QByteArray("[General]\nother=1\n\n[backend]\napi_origin=https://a.example.org\n") << "analytics_enabled"
            << "false"
            << QByteArray(
                   "[General]\nother=1\nanalytics_enabled=false\n\n[backend]\napi_origin=https://a.example.org\n");
        QTest::newRow("section added after what is there")
            << annotated << "analytics_enabled"
            << "false" << QByteArray(annotated + "\n[General]\nanalytics_enabled=false\n");
        // The part before the slash names the section, so the line is looked for under [backend]
        // and no [General] section is added.
        QTest::newRow("key in another section")
            << annotated << "backend/api_origin"
            << "https://b.example.org"
            << QByteArray(annotated).replace("api_origin = https://staging.example.org",
                                             "api_origin=https://b.example.org");
        QTest::newRow("Windows line ends kept")
            << QByteArray("[General]\r\nanalytics_enabled=true\r\n;x\r\n") << "analytics_enabled"
            << "false" << QByteArray("[General]\r\nanalytics_enabled=false\r\n;x\r\n");
        // With nothing before it the new section starts at the first byte, without the blank line
        // that parts it from earlier text in the annotated row.
        QTest::newRow("empty file") << QByteArray() << "analytics_enabled"
                                    << "true" << QByteArray("[General]\nanalytics_enabled=true\n");
        QTest::newRow("a value with spaces is quoted") << QByteArray("[team]\n") << "team/name"
                                                       << "a b" << QByteArray("[team]\nname=\"a b\"\n");
    }

    void editsTouchOnlyTheirLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        // The text function is checked by itself first; the file check below must then give the
        // same bytes, so a failure there points to the reading or writing of the file.
        QCOMPARE(settingsTextWithValue(before, key, value), after);
        // QSettings reads back what was set, and the rest as before.
        const QString path = m_dir.filePath(QStringLiteral("edit-%1.conf").arg(++m_files));
        writeFile(path, before);
        UserSettingsFile(path).setValue(key, value);
        QCOMPARE(readAll(path), after);
        // A second parser confirms the result: QSettings maps a key without a group to [General]
        // and takes off the quotes, so "a b" in the file reads back as a b.
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(key).toString(), value);
    }

    void removalTakesOnlyItsLines()
    {
        const QByteArray before = "# ids below\n[General]\nanalytics_client_id=c-1\nanalytics_enabled=false\n"
                                  "posthog_distinct_id=p-1\n[other]\nanalytics_client_id=stays\n";
        // The key of the same name under [other] stays, because its full name is
        // other/analytics_client_id and the list holds names without a section.
        QCOMPARE(settingsTextWithout(before, stateKeys),
                 QByteArray("# ids below\n[General]\nanalytics_enabled=false\n[other]\nanalytics_client_id=stays\n"));
    }

    // Writing the same value again writes nothing: the file is not even replaced.
    void unchangedValueWritesNothing()
    {
        const QString path = m_dir.filePath(QStringLiteral("same.conf"));
        writeFile(path, "[General]\nanalytics_enabled=false\n");
        const ino_t before = inodeOf(path);
        UserSettingsFile(path).setValue(QStringLiteral("analytics_enabled"), QStringLiteral("false"));
        QCOMPARE(inodeOf(path), before);
        // The counterpart to the check above: a real change does give the path a new inode, which
        // shows that an equal inode means no write took place.
        UserSettingsFile(path).setValue(QStringLiteral("analytics_enabled"), QStringLiteral("true"));
        QVERIFY(inodeOf(path) != before);
    }

    void stateFileIsPrivate_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("first start: no folder, no file") << "nothing";
        QTest::newRow("folder there, no file") << "folder";
        QTest::newRow("a readable file from an earlier build") << "file 644";
    }

    void stateFileIsPrivate()
    {
        QFETCH(QString, before);
        const QString folder = m_dir.filePath(QStringLiteral("state-%1/QuillderWaven").arg(++m_files));
        const QString file = folder + QStringLiteral("/state.conf");
        if (before != QLatin1String("nothing"))
            QVERIFY(QDir().mkpath(folder));
        if (before == QLatin1String("file 644")) {
            writeFile(file, "[General]\nposthog_distinct_id=p-0\n");
            QVERIFY(QFile::setPermissions(file,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        // none.conf does not exist, so there is nothing to move in and the row tests only how the
        // state file is made or tightened. The path comes back as the result.
        QCOMPARE(prepareProgramState(file, m_dir.filePath(QStringLiteral("none.conf")), stateKeys), file);
        QCOMPARE(modeOf(file), 0600u);
        // The folder's mode is checked just where prepareProgramState had to make it; in the other
        // rows the test made the folder, with a mode that depends on the umask.
        if (before == QLatin1String("nothing"))
            QCOMPARE(modeOf(folder), 0700u);
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("analytics_client_id"), QStringLiteral("id-1"));
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        // Checked again because QSettings may put a new file in place when it syncs, and the
        // owner-only mode has to survive that.
        QCOMPARE(modeOf(file), 0600u);
        QSettings again(file, QSettings::IniFormat);
        QCOMPARE(again.value(QStringLiteral("analytics_client_id")).toString(), QStringLiteral("id-1"));
        // Tightening the mode must not cost the contents: the identifier written with mode 644 is
        // still there, and the other rows start without one.
        QCOMPARE(again.contains(QStringLiteral("posthog_distinct_id")), before == QLatin1String("file 644"));
    }

    // Identifiers an earlier build wrote into the user's file move out once; the user's lines stay.
    void stateMovesOutOfTheUsersFileOnce()
    {
        const QString user = m_dir.filePath(QStringLiteral("move/QuillderWaven.conf"));
        const QString state = m_dir.filePath(QStringLiteral("move-state/QuillderWaven/state.conf"));
        // What must be left of the file written below: the same text less the two identifier
        // lines, with the comment and the switch untouched.
        const QByteArray mine = "# my switch\n[General]\nanalytics_enabled=false\n";
        writeFile(user, "# my switch\n[General]\nanalytics_client_id=c-1\nanalytics_enabled=false\n"
                        "posthog_distinct_id=p-1\n");
        prepareProgramState(state, user, stateKeys);
        QCOMPARE(readAll(user), mine);
        QSettings moved(state, QSettings::IniFormat);
        QCOMPARE(moved.value(QStringLiteral("analytics_client_id")).toString(), QStringLiteral("c-1"));
        QCOMPARE(moved.value(QStringLiteral("posthog_distinct_id")).toString(), QStringLiteral("p-1"));
        QVERIFY(!moved.contains(QStringLiteral("analytics_enabled")));
        // The next start finds nothing to move and touches neither file.
        const QByteArray stateText = readAll(state);
        prepareProgramState(state, user, stateKeys);
        QCOMPARE(readAll(user), mine);
        QCOMPARE(readAll(state), stateText);
    }

    // A link in place of a file or its folder would take the writes to its target.
    void linksAreRefused_data()
    {
        QTest::addColumn<QString>("linked"); // what is a link
        QTest::addColumn<QString>("message");
        QTest::newRow("settings file")
            << "settings file"
            << "The settings cannot be written in %1/links: QuillderWaven.conf is a symbolic link";
        QTest::newRow("state file") << "state file"
                                    << "The program state cannot be written in %1/links/state: state.conf is a "
                                       "symbolic link";
        QTest::newRow("state folder") << "state folder"
                                      << "The program state cannot be written in %1/links/state: the folder is a "
                                         "symbolic link";
    }

    void linksAreRefused()
    {
        QFETCH(QString, linked);
        QFETCH(QString, message);
        // The rows share this folder, because the expected messages name it, so links from the row
        // before have to be cleared first. The targets lie outside it and are numbered.
        QDir(m_dir.filePath(QStringLiteral("links"))).removeRecursively();
        const QString base = m_dir.filePath(QStringLiteral("links"));
        const QString user = base + QStringLiteral("/QuillderWaven.conf");
        const QString state = base + QStringLiteral("/state/state.conf");
        const QString target = m_dir.filePath(QStringLiteral("target-%1").arg(++m_files));
        writeFile(target + QStringLiteral("/file"), "kept");
        // Mode 0604 is neither the private 0600 nor the common 0644, so a mode change made through
        // the link would show at the end.
        QVERIFY(QFile::setPermissions(target + QStringLiteral("/file"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(QDir().mkpath(base + QStringLiteral("/state")));
        writeFile(user, "[General]\nanalytics_client_id=c-1\n");
        if (linked == QLatin1String("settings file")) {
            // QFile::link does not replace an existing file, so the name has to be freed first.
            // The same holds for the state folder below.
            QVERIFY(QFile::remove(user));
            QVERIFY(QFile::link(target + QStringLiteral("/file"), user));
        } else if (linked == QLatin1String("state file")) {
            QVERIFY(QFile::link(target + QStringLiteral("/file"), state));
        } else {
            QVERIFY(QDir(base + QStringLiteral("/state")).removeRecursively());
            QVERIFY(QFile::link(target, base + QStringLiteral("/state")));
        }
        try {
            prepareProgramState(state, user, stateKeys);
            QFAIL("the link was written through");
        } catch (const SettingsFileError &e) {
            QCOMPARE(e.description(), message.arg(m_dir.path()));
            // The file the start window names.
            QCOMPARE(e.file(), linked == QLatin1String("settings file") ? user : state);
        }
        if (linked == QLatin1String("settings file")) {
            try {
                // setValue must refuse the link by itself too, since it can be called without
                // prepareProgramState having run before it.
                UserSettingsFile(user).setValue(QStringLiteral("analytics_enabled"), QStringLiteral("false"));
                QFAIL("the link was written through");
            } catch (const SettingsFileError &e) {
                QVERIFY2(e.description().endsWith(QStringLiteral("QuillderWaven.conf is a symbolic link")),
                         qPrintable(e.description()));
            }
        }
        // The refusal must come before any effect on the target: same text, same mode, and no
        // state file created beside it through the linked folder.
        QCOMPARE(readAll(target + QStringLiteral("/file")), QByteArray("kept"));
        QCOMPARE(modeOf(target + QStringLiteral("/file")), 0604u);
        QCOMPARE(QDir(target).entryList(QDir::Files), QStringList{QStringLiteral("file")});
    }

    void unknownSectionsAndKeysAreNamed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("unknown");
        QTest::newRow("all known") << QByteArray("# c\n[General]\nanalytics_enabled=false\n[backend]\napi_origin=x\n")
                                   << QStringList{};
        // Section names are matched by case. An unknown section is reported once, as written, and
        // its keys are not listed as well; a header left open is treated alike in the next row.
        QTest::newRow("section in capitals") << QByteArray("[Backend]\napi_origin=x\n") << QStringList{"[Backend]"};
        QTest::newRow("section left open") << QByteArray("[backend\napi_origin=x\n") << QStringList{"[backend"};
        // A key in a known section is reported with that section in front, while a key above the
        // first header is reported bare, as the next row shows.
        QTest::newRow("mistyped key") << QByteArray("[backend]\napi_orign=x\n") << QStringList{"[backend] api_orign"};
        QTest::newRow("top-level key") << QByteArray("colour=blue\n[backend]\napi_origin=x\n") << QStringList{"colour"};
    }

    void unknownSectionsAndKeysAreNamed()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, unknown);
        QCOMPARE(unknownSettingsIn(text, {QStringLiteral("analytics_enabled"), QStringLiteral("backend/api_origin")}),
                 unknown);
    }

    // The switch is kept in the file the endpoints are read from: the one the documentation names.
    void oneFileForTheUsersSettings()
    {
        const QString user = UserSettingsFile::defaultPath();
        // The switch is written to this path and the endpoints are read from that list. If the two
        // parted, the user would have settings in two files.
        QCOMPARE(user, config::endpointSettingsFiles().first());
        QVERIFY2(user.endsWith(QStringLiteral("/QuillderWaven/QuillderWaven.conf")), qPrintable(user));
        QVERIFY(UserSettingsFile::earlierBuildPath().endsWith(QStringLiteral("/QuillderWaven/QuillderWaven.ini")));
    }

    // A file the program makes is the owner's only; one the user made keeps its mode.
    void writtenFileModes_data()
    {
        QTest::addColumn<unsigned>("before"); // 0: no file
        QTest::addColumn<unsigned>("after");
        QTest::newRow("made by the program") << 0u << 0600u;
        QTest::newRow("the user's, readable by all") << 0644u << 0644u;
        QTest::newRow("the user's, private") << 0600u << 0600u;
    }
    void writtenFileModes()
    {
        QFETCH(unsigned, before);
        QFETCH(unsigned, after);
        const QString path = m_dir.filePath(QStringLiteral("modes-%1/QuillderWaven.conf").arg(++m_files));
        if (before) {
            writeFile(path, "[backend]\napi_origin=https://a.example\n");
            // The mode is set outright because the one writeFile leaves depends on the umask of
            // whoever runs the test.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), before) == 0);
        }
        UserSettingsFile(path).setValue(QStringLiteral("analytics_enabled"), QStringLiteral("false"));
        QCOMPARE(modeOf(path), after);
        // Holds for both starts: a new file ends with the [General] section just made, and an
        // existing one gets that section after [backend].
        QVERIFY(readAll(path).endsWith("analytics_enabled=false\n"));
    }

    // The file of the build before this one (QuillderWaven.ini) is read once: the user's switch
    // joins the user's file, identifiers the state file, nothing else of it is lost.
    void earlierBuildsFileReadOnce_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        // The dash stands for a missing file because an empty array would mean a file that is
        // there but empty.
        QTest::addColumn<QByteArray>("user"); // "-": no file
        QTest::addColumn<QByteArray>("userAfter");
        QTest::addColumn<QByteArray>("earlierAfter"); // "-": gone; else what "<name>.old" holds
        QTest::addColumn<QStringList>("stateKeysAfter");
        QTest::newRow("switched off, no settings file")
            << QByteArray("[General]\nanalytics_enabled=false\n") << QByteArray("-")
            << QByteArray("[General]\nanalytics_enabled=false\n") << QByteArray("-") << QStringList{};
        QTest::newRow("switched off beside the user's endpoints")
            << QByteArray("[General]\nanalytics_enabled=false\n") << annotated
            << annotated + "\n[General]\nanalytics_enabled=false\n"
            << QByteArray("-") << QStringList{};
        // Off wins whichever file says it. Here the user's off outlasts the earlier on; in the
        // next row the earlier off replaces the user's on and leaves the comment alone.
        QTest::newRow("switched on there, off in the user's file")
            << QByteArray("[General]\nanalytics_enabled=true\n") << QByteArray("[General]\nanalytics_enabled=false\n")
            << QByteArray("[General]\nanalytics_enabled=false\n") << QByteArray("-") << QStringList{};
        QTest::newRow("switched off there, on in the user's file")
            << QByteArray("[General]\nanalytics_enabled=false\n")
            << QByteArray("# mine\n[General]\nanalytics_enabled=true\n")
            << QByteArray("# mine\n[General]\nanalytics_enabled=false\n") << QByteArray("-") << QStringList{};
        QTest::newRow("with identifiers")
            << QByteArray("[General]\nanalytics_client_id=c-1\nanalytics_enabled=false\nposthog_distinct_id=p-1\n")
            << QByteArray("-") << QByteArray("[General]\nanalytics_enabled=false\n") << QByteArray("-") << stateKeys;
        // A line that is neither the switch nor an identifier has no new home, so it stays with
        // its comment and header in the .old file, less the lines that were taken over.
        QTest::newRow("with a line of the user's own")
            << QByteArray("# kept\n[General]\nanalytics_enabled=false\ncolour=blue\n") << QByteArray("-")
            << QByteArray("[General]\nanalytics_enabled=false\n") << QByteArray("# kept\n[General]\ncolour=blue\n")
            << QStringList{};
    }
    void earlierBuildsFileReadOnce()
    {
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, userAfter);
        QFETCH(QByteArray, earlierAfter);
        QFETCH(QStringList, stateKeysAfter);
        const QString folder = m_dir.filePath(QStringLiteral("earlier-%1").arg(++m_files));
        const QString userPath = folder + QStringLiteral("/QuillderWaven.conf");
        const QString earlierPath = folder + QStringLiteral("/QuillderWaven.ini");
        const QString statePath = folder + QStringLiteral("/state/state.conf");
        writeFile(earlierPath, earlier);
        if (user != "-")
            writeFile(userPath, user);
        // Runs first so that the state file exists with its private mode before identifiers are
        // added to it.
        prepareProgramState(statePath, userPath, stateKeys);
        const QStringList userKeys{QStringLiteral("analytics_enabled")};
        // The result is above zero even in the row where the user's file stays as it was, so it
        // does not count changes to that file. Once the earlier file is gone, the second call
        // below gives 0.
        QVERIFY(adoptEarlierSettings(earlierPath, userPath, statePath, userKeys, stateKeys) > 0);
        QCOMPARE(readAll(userPath), userAfter);
        QCOMPARE(QFileInfo::exists(earlierPath), false);
        if (earlierAfter == "-")
            QVERIFY(!QFileInfo::exists(earlierPath + QStringLiteral(".old")));
        else
            QCOMPARE(readAll(earlierPath + QStringLiteral(".old")), earlierAfter);
        {
            QSettings state(statePath, QSettings::IniFormat);
            QStringList keys = state.allKeys();
            // Sorted so that the comparison with stateKeys does not rest on the order in which
            // QSettings lists keys. An empty list shows that the switch did not stray into the
            // state file.
            keys.sort();
            QCOMPARE(keys, stateKeysAfter);
            if (!stateKeysAfter.isEmpty())
                QCOMPARE(state.value(QStringLiteral("analytics_client_id")).toString(), QStringLiteral("c-1"));
        }
        QCOMPARE(modeOf(statePath), 0600u);
        // Read once: the next start finds nothing of it and changes nothing.
        const QByteArray stateText = readAll(statePath);
        QCOMPARE(adoptEarlierSettings(earlierPath, userPath, statePath, userKeys, stateKeys), 0);
        QCOMPARE(readAll(userPath), userAfter);
        QCOMPARE(readAll(statePath), stateText);
    }

private:
    QTemporaryDir m_dir;
    // Raised before each use and not reset between slots, so a numbered path is new for the whole
    // run.
    int m_files = 0;
};

QTEST_GUILESS_MAIN(SettingsTest)

#include "tst_settings.moc"
