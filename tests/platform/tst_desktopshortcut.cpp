/*
 * Checks how a GNOME custom shortcut is offered, added and found again, against a key store in
 * memory instead of the desktop's settings. A test seeds the store, gives GnomeCustomShortcut a
 * runner bound to it and a coroutine that says whether a portal takes over, then calls check() and
 * perhaps add(). Both may finish later, so settle() runs events until the state has left checking
 * and adding. What was written is then read from the store in the form gsettings prints. The
 * runner keeps a plain pointer to the store, so the store has to outlive the shortcut.
 */
#include "platform/shortcut/DesktopShortcut.h"

#include <QMap>
#include <QSignalSpy>
#include <QTest>

using namespace qw;

namespace {
// gsettings as far as the shortcut uses it: one key store, `get` prints as gsettings does.
struct FakeGsettings {
    QMap<QString, QString> values; // "schema[:path] key" -> printed value
    // Program first, then its arguments: in each entry index 1 is the verb and index 2 the schema.
    QList<QStringList> calls;
    // False makes a run yield nullopt, which differs from a program that ran and exited with 1.
    bool present = true;
    bool refuseSets = false;

    GnomeCustomShortcut::Run run()
    {
        // The lambda is not a coroutine itself. It passes everything on as parameters, which live
        // in the coroutine's frame, while the captures of a coroutine lambda would be gone with
        // the lambda object.
        return [this](QString program, QStringList args) -> QCoro::Task<std::optional<std::pair<int, QString>>> {
            return answer(this, std::move(program), std::move(args));
        };
    }
    static QCoro::Task<std::optional<std::pair<int, QString>>> answer(FakeGsettings *self, QString program,
                                                                      QStringList args)
    {
        // Recorded before anything is refused, so failed runs show up in the list too.
        self->calls << (QStringList{program} + args);
        if (!self->present || program != QLatin1String("gsettings"))
            co_return std::nullopt;
        // Must match the keys the tests build: schema, one space, key name. A missing argument
        // counts as an empty string.
        const QString key = args.value(1) + QLatin1Char(' ') + args.value(2);
        if (args.value(0) == QLatin1String("get")) {
            if (!self->values.contains(key)) {
                // An unset key of the relocatable schema prints its default, an empty string.
                if (args.value(1).contains(QLatin1Char(':')))
                    co_return std::make_pair(0, QStringLiteral("''\n"));
                co_return std::make_pair(1, QString());
            }
            co_return std::make_pair(0, self->values.value(key) + QLatin1Char('\n'));
        }
        if (args.value(0) == QLatin1String("set") && !self->refuseSets) {
            // Kept exactly as passed, quotes included, so a later get prints the same text and the
            // tests compare GVariant text, not bare strings.
            self->values[key] = args.value(3);
            co_return std::make_pair(0, QString());
        }
        // A refused set and an unknown verb end here: the program ran, but failed.
        co_return std::make_pair(1, QString());
    }
};

const QString listKey = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys custom-keybindings");
// The colon before the path is what makes answer() treat an unset key of this entry as a default
// and not as an error.
const QString entry = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
                                     "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quillderwaven/");
const QString command = QStringLiteral("/usr/bin/quillderwaven --show-suggestions");

QCoro::Task<bool> noPortal() { co_return false; }
QCoro::Task<bool> portal() { co_return true; }

bool settle(GnomeCustomShortcut &shortcut)
{
    // Gives false if the state is still in motion when the default timeout of five seconds ends,
    // hence the QVERIFY around the calls.
    return QTest::qWaitFor(
        [&] { return shortcut.state() != MenuShortcut::checking && shortcut.state() != MenuShortcut::adding; });
}
} // namespace

class DesktopShortcutTest : public QObject {
    Q_OBJECT
private slots:
    void commandQuotesOnlyWhatNeedsIt()
    {
        QCOMPARE(GnomeCustomShortcut::commandFor(QStringLiteral("/usr/bin/quillderwaven")), command);
        // Inside single quotes a shell knows no escape, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        QCOMPARE(GnomeCustomShortcut::commandFor(QStringLiteral("/home/a b/it's/quillderwaven")),
                 QStringLiteral("'/home/a b/it'\\''s/quillderwaven' --show-suggestions"));
    }

    void listsAsGsettingsPrintsThem()
    {
        QCOMPARE(GnomeCustomShortcut::parseList(QStringLiteral("@as []")), QStringList());
        QCOMPARE(GnomeCustomShortcut::parseList(QStringLiteral("['/a/', '/b/']")),
                 (QStringList{QStringLiteral("/a/"), QStringLiteral("/b/")}));
        // A single string reads as a list of one. The escaped quote does not end the item, and its
        // backslash stays in the result.
        QCOMPARE(GnomeCustomShortcut::parseList(QStringLiteral("'it\\'s'")), QStringList{QStringLiteral("it\\'s")});
        QCOMPARE(GnomeCustomShortcut::quoted(QStringLiteral("it's \\ here")), QStringLiteral("'it\\'s \\\\ here'"));
    }

    // Nothing is written while the page only offers it; the user's other shortcuts stay.
    void offeredThenAddedBesideTheUsersOwn()
    {
        FakeGsettings gsettings;
        gsettings.values[listKey] =
            QStringLiteral("['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/']");
        GnomeCustomShortcut shortcut(command, true, noPortal, gsettings.run());
        QSignalSpy changes(&shortcut, &DesktopShortcut::stateChanged);
        shortcut.check();
        QVERIFY(settle(shortcut));
        QCOMPARE(shortcut.state(), MenuShortcut::absent);
        for (const QStringList &call : std::as_const(gsettings.calls))
            QCOMPARE(call.value(1), QStringLiteral("get"));

        shortcut.add();
        QVERIFY(settle(shortcut));
        QCOMPARE(shortcut.state(), MenuShortcut::added);
        QCOMPARE(gsettings.values.value(entry + QStringLiteral(" command")),
                 QLatin1Char('\'') + command + QLatin1Char('\''));
        QCOMPARE(gsettings.values.value(entry + QStringLiteral(" binding")), QStringLiteral("'<Control><Alt>space'"));
        QCOMPARE(gsettings.values.value(entry + QStringLiteral(" name")), QStringLiteral("'QuillderWaven'"));
        QCOMPARE(gsettings.values.value(listKey),
                 QStringLiteral("['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/', "
                                "'/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quillderwaven/']"));
        QCOMPARE(changes.constLast().constFirst().value<MenuShortcut>(), MenuShortcut::added);

        // Found again at the next start, not offered twice.
        GnomeCustomShortcut again(command, true, noPortal, gsettings.run());
        again.check();
        QVERIFY(settle(again));
        QCOMPARE(again.state(), MenuShortcut::added);
    }

    void failedWhenGsettingsRefuses()
    {
        FakeGsettings gsettings;
        // An empty list has to be stored: for an unset key of this schema get exits with 1, and
        // the failure would then not be the set's.
        gsettings.values[listKey] = QStringLiteral("@as []");
        gsettings.refuseSets = true;
        GnomeCustomShortcut shortcut(command, true, noPortal, gsettings.run());
        shortcut.check();
        QVERIFY(settle(shortcut));
        shortcut.add();
        QVERIFY(settle(shortcut));
        QCOMPARE(shortcut.state(), MenuShortcut::failed);
        QCOMPARE(gsettings.values.value(listKey), QStringLiteral("@as []"));
    }

    void notOfferedWhereThePortalTakesItOrThereIsNoGnome()
    {
        FakeGsettings gsettings;
        gsettings.values[listKey] = QStringLiteral("@as []");
        GnomeCustomShortcut withPortal(command, true, portal, gsettings.run());
        withPortal.check();
        QVERIFY(settle(withPortal));
        QCOMPARE(withPortal.state(), MenuShortcut::notOffered);

        FakeGsettings none;
        none.present = false;
        GnomeCustomShortcut noGsettings(command, true, noPortal, none.run());
        noGsettings.check();
        QVERIFY(settle(noGsettings));
        QCOMPARE(noGsettings.state(), MenuShortcut::notOffered);

        GnomeCustomShortcut x11(command, false, noPortal, gsettings.run());
        // There is no settle() here: the state is compared right after both calls, and add() must
        // not move a shortcut that is not offered.
        x11.check();
        x11.add();
        QCOMPARE(x11.state(), MenuShortcut::notOffered);
    }
};

QTEST_GUILESS_MAIN(DesktopShortcutTest)
#include "tst_desktopshortcut.moc"
