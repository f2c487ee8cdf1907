// The suggestion-type list: ordering and grouping, its flows over a fake service and a real
// store in a temporary folder, and the whole road against the development backend.
#include "support/FakeProfiles.h"
#include "support/FakeSuggestions.h"
#include "support/AwaitTask.h"
#include "support/DevBackend.h"
#include "support/FakeSleeper.h"
#include "support/LogCapture.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "services/SuggestionDomainService.h"
#include "store/PersistenceManagerImpl.h"
#include "ui/floating/ActionMenuState.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/env/ViewEnvironment.h"
#include "ui/templates/SuggestionTypeEditorView.h"
#include "ui/templates/SuggestionTypeListModel.h"
#include "ui/templates/SuggestionTypeListView.h"
#include "ui/kit/Style.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace qw;
using test::FakeSuggestions;
using test::typeNamed;
using Content = SuggestionTypeListState::Content;

// The column type of ordering()'s table has to be known to Qt's metatype system: addColumn stores
// each list under its type and QFETCH reads it back by the same type.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// Keeps the order of the input, so comparing the result with an expected list checks the sequence
// as well as the content.
QStringList namesOf(const QList<SuggestionType> &types)
{
    QStringList names;
    for (const auto &t : types)
        names << t.model.name;
    return names;
}

// Matches the accessible name or the visible text and returns the first hit in child order, hidden
// buttons included. Returns null when nothing matches, so a caller that clicks the result at once
// relies on the button being there.
QPushButton *buttonNamed(QWidget &root, const QString &name)
{
    for (auto *b : root.findChildren<QPushButton *>())
        if (b->accessibleName() == name || b->text() == name)
            return b;
    return nullptr;
}

// Finds a row's switch by the name it gives a screen reader. Row widgets come and go with the
// model and the scroll position, so the tests ask again after a change instead of keeping the
// pointer. With two types of one name, the first switch found is returned.
kit::Switch *switchOf(QWidget &root, const QString &typeName)
{
    for (auto *s : root.findChildren<kit::Switch *>())
        if (s->accessibleName() == typeName)
            return s;
    return nullptr;
}

// Reads the rows from the widgets, not from the state, so it tells what the view has really built.
// A long list yields just the rows that currently have widgets. Comparisons with an ordered list
// rely on the switches' child order following the row order.
QStringList rowNames(QWidget &list)
{
    QStringList names;
    for (auto *s : list.findChildren<kit::Switch *>())
        names << s->accessibleName();
    return names;
}

} // namespace

// A fixture with a fresh store and fresh fakes for each test and data row. Tests drive a view
// through clicks or its state() and steer the answers through the fake: its types, its failures by
// operation name, and a gate that holds calls open. The views borrow the store and the sleeper as
// raw pointers, so a view must be gone before cleanup() drops the store; being locals of the test
// functions, they are.
class TypeListTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Numbers the database files. init() runs again for every data row, so the first gets
    // list-1.sqlite, the next list-2.sqlite, and no row sees what another one stored.
    int run = 0;
    // Owned here and lent as a raw pointer to the fake service and to the views.
    std::unique_ptr<PersistenceManagerImpl> store;
    // Shared with the view through the environment, so a test can change types, failures or the
    // gate while the view is already using the service.
    std::shared_ptr<FakeSuggestions> suggestions;
    std::shared_ptr<test::FakeProfiles> profiles;
    // Time that moves when a test calls advance(), which lets the success message's wait be
    // checked to the millisecond without waiting. One object serves the whole run, so it outlives
    // every view that points to it.
    test::FakeSleeper sleeper;

    // Shares the two fakes but lends the store and the sleeper, so whatever is built from this
    // must not outlive them.
    ViewEnvironment environment()
    {
        ViewEnvironment env;
        env.suggestions = suggestions;
        env.profiles = profiles;
        env.persistence = store.get();
        env.sleeper = &sleeper;
        return env;
    }

    // A list that has loaded once.
    std::unique_ptr<SuggestionTypeListView> loadedList()
    {
        auto list = std::make_unique<SuggestionTypeListView>(environment());
        list->resize(600, 700);
        // Loads explicitly, since the list is not shown here and several tests never show it. The
        // events are drained afterwards so that work the load has queued, such as building rows,
        // can run before the test looks.
        test::awaitTask(list->state().loadSuggestionTypes());
        test::drainEvents();
        return list;
    }

private slots:
    // Runs once, before the first init() opens a store. The key goes into the memory backend that
    // main() has installed by then, not into the system's keychain.
    void initTestCase() { qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey()); }

    // The store comes first because the fake service is built on its pointer.
    void init()
    {
        store = std::make_unique<PersistenceManagerImpl>(dir.filePath(QStringLiteral("list-%1.sqlite").arg(++run)));
        suggestions = std::make_shared<FakeSuggestions>(store.get());
        profiles = std::make_shared<test::FakeProfiles>();
    }
    void cleanup()
    {
        // Events still queued run while the store and the fake service exist. Then the service
        // goes before the store, as it was built on the store's raw pointer.
        test::drainEvents();
        suggestions.reset();
        store.reset();
    }

    void ordering_data()
    {
        QTest::addColumn<QList<qint64>>("sortOrders");
        QTest::addColumn<QStringList>("expected");
        // Type tN gets the Nth value, so t0 and t2 both hold 5 and t1 holds -1. t1 moves to the
        // front and the tie stays t0 before t2, which needs a stable sort.
        QTest::newRow("negative first, equal ones keep their order")
            << QList<qint64>{5, -1, 5} << QStringList{"t1", "t0", "t2"};
        QTest::newRow("already sorted") << QList<qint64>{1, 2, 3} << QStringList{"t0", "t1", "t2"};
        // Guards against comparing by subtraction: the largest value minus the smallest does not
        // fit into a qint64, and the overflow would turn the order round.
        QTest::newRow("extremes") << QList<qint64>{std::numeric_limits<qint64>::max(), 0,
                                                   std::numeric_limits<qint64>::min()}
                                  << QStringList{"t2", "t1", "t0"};
    }
    void ordering()
    {
        QFETCH(QList<qint64>, sortOrders);
        QFETCH(QStringList, expected);
        QList<SuggestionType> types;
        // The name records the input position, so the expected list reads as the permutation the
        // sort has to produce.
        for (int i = 0; i < sortOrders.size(); ++i)
            types << typeNamed(QStringLiteral("t%1").arg(i), sortOrders[i]);
        QCOMPARE(namesOf(SuggestionTypeListState::sorted(types)), expected);
    }

    void grouping_data()
    {
        QTest::addColumn<QStringList>("categories"); // one type per entry, in sort order
        QTest::addColumn<QStringList>("sections");
        // Custom holds the lowest sort order here, 0, and still comes last: the order of the four
        // known sections does not depend on the sort orders of their types.
        QTest::newRow("fixed order") << QStringList{"Custom", "Security & Compliance", "Writing Clarity",
                                                    "Structure & Adaptation"}
                                     << QStringList{"Writing Clarity", "Structure & Adaptation",
                                                    "Security & Compliance", "Custom"};
        QTest::newRow("empty fixed categories have no section")
            << QStringList{"Custom", "Writing Clarity"} << QStringList{"Writing Clarity", "Custom"};
        // The known names match exactly, so a different case or a trailing space makes a category
        // of its own. Such categories follow Custom in order of first appearance; alphabetical
        // order would put these three the other way round.
        QTest::newRow("others after Custom")
            << QStringList{"custom", "Custom ", "", "Custom"} << QStringList{"Custom", "custom", "Custom ", ""};
        // The two Custom types sit at positions 0 and 2 with another category between them, so
        // grouping has to collect them rather than start a section at each change.
        QTest::newRow("one section per category")
            << QStringList{"Custom", "Writing Clarity", "Custom"} << QStringList{"Writing Clarity", "Custom"};
    }
    void grouping()
    {
        QFETCH(QStringList, categories);
        QFETCH(QStringList, sections);
        QList<SuggestionType> types;
        for (int i = 0; i < categories.size(); ++i)
            types << typeNamed(QStringLiteral("t%1").arg(i), i, categories[i]);
        const auto grouped = SuggestionTypeListState::sections(types);
        QStringList shown;
        // Summed over the sections and compared with the input, to catch a type that was dropped
        // while its section still appeared.
        int rows = 0;
        for (const auto &section : grouped) {
            shown << section.category;
            rows += int(section.types.size());
            for (const auto &t : section.types)
                QCOMPARE(t.model.category, section.category);
        }
        QCOMPARE(shown, sections);
        QCOMPARE(rows, int(categories.size()));
        // Of the data rows, just "one section per category" has three entries. Its last section is
        // Custom with t0 and t2, while t1 went to Writing Clarity. A new data row of three entries
        // would run into this check too and must fit it.
        if (categories.size() == 3) // list order inside a section
            QCOMPARE(namesOf(grouped.last().types), (QStringList{"t0", "t2"}));
    }

    void categoryTitles_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("title");
        QTest::newRow("writing") << "Writing Clarity"
                                 << "\U0001F680 Writing Clarity";
        // U+FE0F after the gear asks for its emoji form. It is a character of the title, so a
        // title without it would not compare equal even where it looks the same.
        QTest::newRow("structure") << "Structure & Adaptation"
                                   << "\u2699\uFE0F Structure & Adaptation";
        QTest::newRow("security") << "Security & Compliance"
                                  << "\U0001F512 Security & Compliance";
        QTest::newRow("custom") << "Custom"
                                << "\u2728 Custom";
        // A category that is not one of the known names, letter for letter, is its own title,
        // without an icon.
        QTest::newRow("lower case") << "custom"
                                    << "custom";
        QTest::newRow("empty") << ""
                               << "";
    }
    void categoryTitles()
    {
        QFETCH(QString, category);
        QFETCH(QString, title);
        QCOMPARE(SuggestionTypeListState::categoryTitle(category), title);
    }

    void loadingThenContent()
    {
        // Stored from an earlier run: still the loading view until the load ends.
        test::awaitTask(store->save(typeNamed(QStringLiteral("Old"), 1)));
        // B has the lower sort order and is switched off. The rows still come out as A, B, because
        // Writing Clarity's section stands before Custom's, and the footer counts one enabled type
        // of two.
        suggestions->types = {
            typeNamed(QStringLiteral("A"), 2, QStringLiteral("Writing Clarity")),
            typeNamed(QStringLiteral("B"), 1, QStringLiteral("Custom"), false, QStringLiteral("plain"))};
        // Held before the view exists, so the fetch that showing it starts cannot finish before
        // the loading state has been checked.
        suggestions->gate.held = true;
        SuggestionTypeListView list(environment());
        list.resize(600, 700);
        list.show(); // appearing starts the load
        // Waits until the query has delivered the stored "Old". Without this the loading check
        // could pass merely because nothing had been read yet, and would not show that loading
        // wins over stored content.
        QTRY_VERIFY(!list.state().query().wrappedValue().isEmpty());
        QCOMPARE(list.state().content(), Content::loading);
        QVERIFY(list.loadingView()->isVisibleTo(&list));
        QVERIFY(!list.emptyView()->isVisibleTo(&list) && !list.sectionsView()->isVisibleTo(&list));
        QCOMPARE(suggestions->calls, QStringList{"fetch"});
        suggestions->gate.release();
        QTRY_COMPARE(list.state().content(), Content::sections);
        // "Old" is not among the rows: after the load the list holds what the service delivered,
        // not a mixture with what was stored before.
        QTRY_COMPARE(rowNames(list), (QStringList{"A", "B"}));
        QCOMPARE(list.state().countsText(), QStringLiteral("2 types \u2022 1 enabled"));

        // Nothing stored after a load: the empty state, with the footer still shown.
        suggestions->types.clear();
        test::awaitTask(list.state().loadSuggestionTypes());
        QCOMPARE(list.state().content(), Content::empty);
        QVERIFY(list.emptyView()->isVisibleTo(&list));
        QVERIFY(!list.loadingView()->isVisibleTo(&list) && !list.sectionsView()->isVisibleTo(&list));
        QCOMPARE(list.state().countsText(), QStringLiteral("0 types \u2022 0 enabled"));
        QVERIFY(buttonNamed(list, QStringLiteral("Add Custom Type")));
    }

    // A short name takes its row's width rather than wrapping early, a long one wraps; the
    // messages and the footer follow right below the rows, not at the window's bottom.
    void rowsAndFooterLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wraps");
        // The same layout at two widths: at 600 the name fits on one line, at 300 the longer one
        // cannot. The flag says which outcome is expected.
        QTest::newRow("wide row") << 600 << QStringLiteral("Redact Personal Data and Numbers") << false;
        QTest::newRow("narrow row") << 300 << QStringLiteral("Redact Personal Data and Other Identifying Details")
                                    << true;
    }
    void rowsAndFooterLayout()
    {
        QFETCH(int, width);
        QFETCH(QString, name);
        QFETCH(bool, wraps);
        // No badge and no description beside the name: the row where it wrapped early.
        SuggestionType redact = typeNamed(name, 1, QStringLiteral("Security & Compliance"));
        redact.model.isDefault = false;
        suggestions->types = {redact, typeNamed(QStringLiteral("Simplify"), 2, QStringLiteral("Writing Clarity"))};
        auto list = loadedList();
        list->resize(width, 900);
        list->show();
        QTRY_VERIFY(list->sectionsView()->isVisible());
        // Simplify comes first despite its higher sort order, because its section precedes
        // Security & Compliance.
        QTRY_COMPARE(rowNames(*list), (QStringList{"Simplify", name}));
        test::drainEvents();
        QLabel *label = nullptr;
        // Takes a label that is visible within the list, as a hidden one carrying the same text
        // would have no meaningful geometry.
        for (QLabel *l : list->findChildren<QLabel *>())
            if (l->text() == name && l->isVisibleTo(list.get()))
                label = l;
        QVERIFY(label);
        // heightForWidth() tells how tall the text must be at the width the label really got. More
        // than one line height, with 2 pixels of slack, means that it wraps. The check after it
        // makes sure the label received that height, so no line is cut off.
        const int oneLine = QFontMetrics(label->font()).height();
        QCOMPARE(label->heightForWidth(label->width()) > oneLine + 2, wraps);
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        // The footer right after the sections: within the sections' margin and the footer's padding.
        QWidget *page = list->sectionsView()->parentWidget();
        // Both values are in the page's coordinates: geometry() is relative to the parent, which
        // is the page, and the label's top is mapped to the same widget. Comparing the label's own
        // y would be wrong as soon as it sits in a nested container.
        const int sectionsBottom = list->sectionsView()->geometry().bottom();
        const int countsTop = list->countsLabel()->mapTo(page, QPoint(0, 0)).y();
        QVERIFY2(countsTop > sectionsBottom && countsTop - sectionsBottom < 3 * kit::defaultPadding,
                 qPrintable(QStringLiteral("%1 %2").arg(sectionsBottom).arg(countsTop)));
    }

    void failedLoadSaysSo()
    {
        // Gives the store something to show, so the end of this test can tell a failed load from
        // an empty list.
        test::awaitTask(store->save(typeNamed(QStringLiteral("Kept"), 1)));
        suggestions->failures.insert(QStringLiteral("fetch"), QString());
        // Set up before loadedList(), which already runs the failing load.
        test::LogCapture log;
        auto list = loadedList();
        QCOMPARE(list->state().errorMessage(),
                 std::optional<QString>(QStringLiteral("Failed to load suggestion types")));
        // One failed load writes one line, counted by the view's log name.
        QCOMPARE(log.linesOf(QStringLiteral("SuggestionTypeListView")).size(), 1);
        QVERIFY(log.linesOf(QStringLiteral("SuggestionTypeListView"))
                    .first()
                    .startsWith("Failed to load suggestion types: "));
        QVERIFY(!list->state().isLoading());
        QTRY_COMPARE(list->state().content(), Content::sections); // what the store holds
        // The next load clears the message as it starts.
        suggestions->failures.clear();
        test::awaitTask(list->state().loadSuggestionTypes());
        QVERIFY(!list->state().errorMessage());
    }

    void reset_data()
    {
        QTest::addColumn<int>("defaults");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("error");
        QTest::newRow("restores") << 2 << ""
                                  << "Reset complete! 2 default types restored."
                                  << "";
        QTest::newRow("restores none") << 0 << ""
                                       << "Reset complete! 0 default types restored."
                                       << "";
        QTest::newRow("reset fails") << 2 << "reset"
                                     << ""
                                     << "Failed to reset suggestion types";
        // The reset itself succeeds and the fetch after it fails, so both messages stand at once:
        // the success is not withdrawn because the list could not be read again.
        QTest::newRow("reload fails") << 2 << "fetch"
                                      << "Reset complete! 2 default types restored."
                                      << "Failed to load suggestion types";
    }
    void reset()
    {
        QFETCH(int, defaults);
        QFETCH(QString, failing);
        QFETCH(QString, success);
        QFETCH(QString, error);
        // A type that is not among the defaults. In the "restores none" case the rows must drop
        // from one to zero, which shows that it is removed.
        suggestions->types = {typeNamed(QStringLiteral("Mine"), 1)};
        for (int i = 0; i < defaults; ++i)
            suggestions->defaultTypes << typeNamed(QStringLiteral("D%1").arg(i), i, QStringLiteral("Writing Clarity"));
        auto list = loadedList();
        // Inserted after the first load. Set earlier, a "fetch" failure would hit loadedList() and
        // not the reload that follows the reset.
        if (!failing.isEmpty())
            suggestions->failures.insert(failing, QStringLiteral("backend down"));
        test::LogCapture log;
        // Kept rather than awaited: after a success the flow stops at the sleeper while the
        // message shows, and awaiting it here would wait for time that nobody advances.
        auto running = list->state().resetToDefaults();
        QTRY_VERIFY(list->state().successMessage() || list->state().errorMessage());
        // A missing message is compared as an empty string, which is how the data table writes "no
        // message".
        QCOMPARE(list->state().successMessage().value_or(QString()), success);
        QCOMPARE(list->state().errorMessage().value_or(QString()), error);
        // A failed reset has no success message to keep up, so the flow ends without the sleeper
        // being advanced. The timing checks further down do not apply to it.
        if (failing == QLatin1String("reset")) {
            QVERIFY(!list->state().isResetting());
            QVERIFY(log.contains(QStringLiteral("Failed to reset suggestion types: backend down")));
            test::awaitTask(std::move(running));
            return;
        }
        if (failing.isEmpty()) {
            QTRY_COMPARE(rowNames(*list).size(), defaults);
        }
        // The reset counts as running for as long as its message shows, although the service has
        // long answered.
        QVERIFY(list->state().isResetting());
        // Tests the boundary: after 2999 ms the message is still there, and the one millisecond
        // more that makes 3000 ends both the message and the reset.
        sleeper.advance(std::chrono::milliseconds(2999));
        QVERIFY(list->state().successMessage());
        sleeper.advance(std::chrono::milliseconds(1));
        test::awaitTask(std::move(running));
        QVERIFY(!list->state().successMessage());
        QVERIFY(!list->state().isResetting());
        QCOMPARE(list->state().errorMessage().value_or(QString()), error); // stays until the next flow
    }

    void overlappingResetIsIgnored()
    {
        auto list = loadedList();
        // Held after the list has loaded, so it is the reset that stays open and not the first
        // fetch.
        suggestions->gate.held = true;
        auto first = list->state().resetToDefaults();
        auto second = list->state().resetToDefaults();
        // The second call ends while the gate is still held, so it returned without asking the
        // service. The count of one "reset" call confirms it.
        test::awaitTask(std::move(second));
        QCOMPARE(suggestions->calls.count(QStringLiteral("reset")), 1);
        suggestions->gate.release();
        QTRY_VERIFY(list->state().successMessage());
        // The first reset is now waiting out its message. Without this step the await that follows
        // would not come to an end.
        sleeper.advance(SuggestionTypeListState::successMessageDuration);
        test::awaitTask(std::move(first));
        QVERIFY(!list->state().isResetting());
    }

    void resetAsksFirst()
    {
        auto list = loadedList();
        list->show();
        // Returns while the box is still open, so the test can press its buttons. A confirmation
        // that blocked until it was answered would hang here.
        list->requestReset();
        QMessageBox *box = list->resetConfirmation();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Reset to Defaults"));
        QCOMPARE(box->buttonRole(buttonNamed(*box, QStringLiteral("Reset"))), QMessageBox::DestructiveRole);
        buttonNamed(*box, QStringLiteral("Cancel"))->click();
        // The box goes away through the event loop, hence the retry. Its pointer reading null
        // again is what tells that the question is over and a new one can be asked.
        QTRY_VERIFY(!list->resetConfirmation());
        QVERIFY(!suggestions->calls.contains(QStringLiteral("reset")));
        list->requestReset();
        buttonNamed(*list->resetConfirmation(), QStringLiteral("Reset"))->click();
        QTRY_VERIFY(list->state().successMessage());
        QVERIFY(list->state().isResetting());
        // The footer's link waits for the reset; the empty state's button does not.
        const auto links = list->findChildren<QPushButton *>();
        const bool someDisabled = std::any_of(links.begin(), links.end(), [](QPushButton *b) {
            return b->text() == QLatin1String("Reset to Defaults") && !b->isEnabled();
        });
        QVERIFY(someDisabled);
        // Lets the running reset finish while the list still exists.
        sleeper.advance(SuggestionTypeListState::successMessageDuration);
        QTRY_VERIFY(!list->state().isResetting());
    }

    void switchFollowsTheAnswer()
    {
        suggestions->types = {typeNamed(QStringLiteral("A"), 1, QStringLiteral("Custom"), false)};
        auto list = loadedList();
        QTRY_VERIFY(switchOf(*list, QStringLiteral("A")));
        suggestions->gate.held = true;
        // The click asks for the opposite of the type's stored state, here true. The switch itself
        // must not move before the service has agreed.
        switchOf(*list, QStringLiteral("A"))->click();
        test::drainEvents();
        QVERIFY(!switchOf(*list, QStringLiteral("A"))->isChecked()); // asked, not yet answered
        QCOMPARE(suggestions->toggledTo, QList<bool>{true});
        // The stored state is still "off", so the second click asks for true again. A switch that
        // flipped on its own would have asked for true and then false.
        switchOf(*list, QStringLiteral("A"))->click(); // same request again
        QCOMPARE(suggestions->toggledTo, (QList<bool>{true, true}));
        suggestions->gate.release();
        // The row may be missing for a moment while the view takes over the change, so the pointer
        // is checked before it is used and looked up anew on each try.
        QTRY_VERIFY(switchOf(*list, QStringLiteral("A")) && switchOf(*list, QStringLiteral("A"))->isChecked());
        QCOMPARE(list->state().countsText(), QStringLiteral("1 types \u2022 1 enabled"));

        // A refused flip: the message, the switch stays, no reload.
        suggestions->failures.insert(QStringLiteral("toggle"), QStringLiteral("refused"));
        test::LogCapture log;
        switchOf(*list, QStringLiteral("A"))->click();
        QTRY_COMPARE(list->state().errorMessage(),
                     std::optional<QString>(QStringLiteral("Failed to update suggestion type")));
        QVERIFY(log.contains(QStringLiteral("Failed to toggle suggestion type: refused")));
        test::drainEvents();
        QVERIFY(switchOf(*list, QStringLiteral("A"))->isChecked());
        // A later successful flip leaves the message.
        suggestions->failures.clear();
        switchOf(*list, QStringLiteral("A"))->click();
        QTRY_VERIFY(switchOf(*list, QStringLiteral("A")) && !switchOf(*list, QStringLiteral("A"))->isChecked());
        // A flip does not touch the message, whereas a load clears it as it starts.
        QVERIFY(list->state().errorMessage());
    }

    // The outcome of a reset or of a refused flip is brought into view at 900 x 600, wherever
    // the page was scrolled: the lines stand where they stand, above the footer.
    void messagesComeIntoView_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("line");
        QTest::newRow("reset") << "reset"
                               << "Reset complete! 12 default types restored.";
        QTest::newRow("reset fails") << "reset fails"
                                     << "Failed to reset suggestion types";
        QTest::newRow("refused flip") << "flip"
                                      << "Failed to update suggestion type";
    }
    void messagesComeIntoView()
    {
        QFETCH(QString, how);
        QFETCH(QString, line);
        // Twelve rows make the page taller than the 600-pixel window, which the scroll bar's
        // maximum confirms further down. The twelve defaults keep it just as long after a reset
        // and account for the 12 in the expected message.
        for (int i = 0; i < 12; ++i) {
            suggestions->types << typeNamed(QStringLiteral("T%1").arg(i), i, QStringLiteral("d"));
            suggestions->defaultTypes << typeNamed(QStringLiteral("D%1").arg(i), i, QStringLiteral("Writing Clarity"));
        }
        auto list = loadedList();
        list->resize(900, 600);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        QTRY_COMPARE(rowNames(*list).size(), 12);
        QScrollArea *area = list->scrollArea();
        // Starts from the top, where the message lines below the rows are out of sight, so the
        // view has to scroll by itself.
        area->verticalScrollBar()->setValue(0);
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
        // Decided before the action, because a refused flip and a failed reset both report on the
        // error line and just a successful reset uses the other one.
        QLabel *shown = how == QLatin1String("reset") ? list->successLine() : list->errorLine();
        if (how == QLatin1String("flip")) {
            suggestions->failures.insert(QStringLiteral("toggle"), QStringLiteral("refused"));
            switchOf(*list, QStringLiteral("T0"))->click();
        } else {
            if (how == QLatin1String("reset fails"))
                suggestions->failures.insert(QStringLiteral("reset"), QStringLiteral("backend down"));
            list->requestReset();
            buttonNamed(*list->resetConfirmation(), QStringLiteral("Reset"))->click();
        }
        QTRY_COMPARE(shown->text(), line);
        QVERIFY(shown->isVisible());
        // A function and not a stored rectangle: the line's place in the viewport changes with
        // every scroll, so each retry has to map it again.
        auto inViewport = [&] { return QRect(shown->mapTo(area->viewport(), QPoint(0, 0)), shown->size()); };
        QTRY_VERIFY2(area->viewport()->rect().contains(inViewport()),
                     qPrintable(QStringLiteral("line at %1..%2 of a %3-high view")
                                    .arg(inViewport().top())
                                    .arg(inViewport().bottom())
                                    .arg(area->viewport()->height())));
        // And it stays there once the rows have settled.
        test::drainEvents();
        QVERIFY(area->viewport()->rect().contains(inViewport()));
        // In the reset case the flow was started by a click and no task is held here. Advancing
        // the sleeper and draining lets it finish before the list is destroyed.
        sleeper.advance(SuggestionTypeListState::successMessageDuration);
        test::drainEvents();
    }

    // What a screen reader says of the list's controls: each switch by the type it switches,
    // each message line by what it says.
    void screenReaderNames_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("first switch") << "switch 0"
                                      << "Simplify";
        QTest::newRow("second switch") << "switch 1"
                                       << "Fix Grammar";
        QTest::newRow("error line") << "error"
                                    << "Failed to update suggestion type";
        QTest::newRow("success line") << "success"
                                      << "Reset complete! 1 default types restored.";
    }
    void screenReaderNames()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        suggestions->types = {typeNamed(QStringLiteral("Simplify"), 1), typeNamed(QStringLiteral("Fix Grammar"), 2)};
        suggestions->defaultTypes = {typeNamed(QStringLiteral("Simplify"), 1)};
        auto list = loadedList();
        list->show();
        QTRY_COMPARE(rowNames(*list).size(), 2);
        QWidget *widget = nullptr;
        // Filled in the success case alone. The success line has its text while the reset waits on
        // the sleeper, so the task has to stay unfinished until the name has been read.
        std::optional<QCoro::Task<>> resetting;
        if (control.startsWith(QLatin1String("switch"))) {
            // The number after the space is the switch's position: "switch 1" gives 1, the second
            // row. value() returns null for a position that does not exist, which the check after
            // the branches reports instead of a crash.
            widget = list->findChildren<kit::Switch *>().value(control.section(QLatin1Char(' '), 1).toInt());
        } else if (control == QLatin1String("error")) {
            suggestions->failures.insert(QStringLiteral("toggle"), QStringLiteral("refused"));
            list->findChildren<kit::Switch *>().first()->click();
            QTRY_VERIFY(list->state().errorMessage());
            widget = list->errorLine();
        } else {
            resetting = list->state().resetToDefaults();
            QTRY_VERIFY(list->state().successMessage());
            widget = list->successLine();
        }
        QVERIFY(widget);
        QAccessibleInterface *readOut = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(readOut);
        QCOMPARE(readOut->text(QAccessible::Name), name);
        // The other cases start no reset, so there is nothing to bring to an end.
        if (resetting) {
            sleeper.advance(SuggestionTypeListState::successMessageDuration);
            test::awaitTask(std::move(*resetting));
        }
    }

    // A screen reader walks the window's tree: every row's switch is found under the list, in
    // list order, and its parents lead back to the list.
    void switchesInAccessibleTree()
    {
        suggestions->types = {typeNamed(QStringLiteral("Simplify"), 1, QStringLiteral("Writing Clarity")),
                              typeNamed(QStringLiteral("Fix Grammar"), 2, QStringLiteral("Writing Clarity")),
                              typeNamed(QStringLiteral("Pirate"), 3, QStringLiteral("Custom"))};
        auto list = loadedList();
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        QTRY_COMPARE(rowNames(*list).size(), 3);
        QStringList found;
        // Visits a node before its children, so the names are collected in the order a reader
        // meets them. The depth limit of 30 stops the recursion if the tree should ever lead back
        // into itself.
        const std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
            if (!node || depth > 30)
                return;
            // An accessible node need not stand for a QObject; the cast then gets null and the
            // node is passed over, but its children are still visited.
            if (qobject_cast<kit::Switch *>(node->object()))
                found << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(list.get()), 0);
        QCOMPARE(found, rowNames(*list));
        // The opposite direction: parents are followed until the list is reached, the chain ends
        // in null, or 30 steps are used up. The check after the loop accepts the first outcome
        // alone, so a broken chain and an endless one both fail.
        QAccessibleInterface *up = QAccessible::queryAccessibleInterface(switchOf(*list, QStringLiteral("Pirate")));
        for (int steps = 0; up && up->object() != list.get() && steps < 30; ++steps)
            up = up->parent();
        QVERIFY(up && up->object() == list.get());
    }

    // By keyboard alone: from the add button, Tab goes through each row's switch and edit
    // button in list order, and Space on a switch asks the service.
    void keyboardWalksTheRows()
    {
        suggestions->types = {typeNamed(QStringLiteral("Simplify"), 1, QStringLiteral("Writing Clarity"), false),
                              typeNamed(QStringLiteral("Pirate"), 2, QStringLiteral("Custom"), false)};
        auto list = loadedList();
        list->show();
        list->activateWindow();
        // focusWidget() answers for the active window, so the key presses have no dependable
        // target before activation.
        QVERIFY(QTest::qWaitForWindowActive(list.get()));
        QTRY_COMPARE(rowNames(*list), (QStringList{"Simplify", "Pirate"}));
        QToolButton *add = nullptr;
        for (auto *b : list->findChildren<QToolButton *>())
            if (b->accessibleName() == QStringLiteral("Add new suggestion type"))
                add = b;
        QVERIFY(add);
        add->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), add);
        QStringList walked;
        // Two rows with two stops each, a switch and an edit button, make four Tab presses from
        // the add button.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            // A switch carries the type's name as its accessible name. The edit buttons all share
            // the name "Edit suggestion type", so the type they belong to is read from the
            // description. Each type therefore appears twice in the expected list.
            walked << (qobject_cast<kit::Switch *>(focused) ? focused->accessibleName()
                                                            : focused->accessibleDescription());
        }
        QCOMPARE(walked, (QStringList{"Simplify", "Simplify", "Pirate", "Pirate"}));
        // After four Tabs the focus is on Pirate's edit button; one step back is Pirate's switch,
        // where Space acts as a click does.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), switchOf(*list, QStringLiteral("Pirate")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(suggestions->toggledTo, QList<bool>{true});
        QTRY_VERIFY(switchOf(*list, QStringLiteral("Pirate"))->isChecked());
    }

    // A long list has widgets only for the rows near the view; scrolled to its end, the last
    // row is there, named after its type, and its switch asks the service.
    void longListIsWindowed()
    {
        // All in one category, so the model has a single title row, and rows 1 to 300 are the
        // types T0 to T299.
        for (int i = 0; i < 300; ++i)
            suggestions->types << typeNamed(QStringLiteral("T%1").arg(i), i, QStringLiteral("Custom"), false,
                                            QStringLiteral("about %1").arg(i));
        auto list = loadedList();
        list->resize(600, 700);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        QTRY_VERIFY(switchOf(*list, QStringLiteral("T0")));
        QCOMPARE(list->model()->rowCount(), 301); // one section title and its rows
        // A loose bound on purpose: how many rows fit depends on fonts and style. It is enough to
        // tell widgets near the view from one for each of the 300 types.
        QVERIFY2(rowNames(*list).size() < 100, qPrintable(QString::number(rowNames(*list).size())));
        QVERIFY(!switchOf(*list, QStringLiteral("T299")));
        QScrollBar *bar = list->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // The widgets for the new position are made after the scroll bar has moved, hence the
        // retry.
        QTRY_VERIFY(switchOf(*list, QStringLiteral("T299")));
        QVERIFY(rowNames(*list).size() < 100);
        // Scrolling has to give up the rows left behind as well as make new ones; otherwise the
        // widgets would pile up until the whole list had them.
        QVERIFY(!switchOf(*list, QStringLiteral("T0")));
        kit::Switch *last = switchOf(*list, QStringLiteral("T299"));
        QVERIFY(last->isVisible());
        QAccessibleInterface *readOut = QAccessible::queryAccessibleInterface(last);
        QCOMPARE(readOut->text(QAccessible::Name), QStringLiteral("T299"));
        last->click();
        QTRY_COMPARE(suggestions->toggledTo, QList<bool>{true});
        QTRY_VERIFY(switchOf(*list, QStringLiteral("T299")) && switchOf(*list, QStringLiteral("T299"))->isChecked());
        // Counted over all types, not over the rows that have widgets at the moment.
        QCOMPARE(list->state().countsText(), QStringLiteral("300 types \u2022 1 enabled"));
    }

    // What the model tells its view: a switched type is changed data in its place, a new type
    // a reset.
    void modelTellsWhatChanged()
    {
        SuggestionTypeListModel model;
        QList<SuggestionType> types{typeNamed(QStringLiteral("A"), 1, QStringLiteral("Writing Clarity")),
                                    typeNamed(QStringLiteral("B"), 2, QStringLiteral("Custom"))};
        model.setTypes(types);
        // Titles and types share one flat list: row 0 is the Writing Clarity title, 1 is A, 2 the
        // Custom title and 3 is B. A is the last row of its section, hence its EndsSectionRole.
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(0).data().toString(), QStringLiteral("\U0001F680 Writing Clarity"));
        QCOMPARE(model.index(1).data().toString(), QStringLiteral("A"));
        QVERIFY(model.index(1).data(SuggestionTypeListModel::EndsSectionRole).toBool());
        QCOMPARE(model.index(3).data(SuggestionTypeListModel::UuidRole).toString(), types[1].model.uuid);
        // The spies start after the first fill, so the counts that follow cover the later
        // setTypes() calls alone.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        types[1].model.isEnabled = !types[1].model.isEnabled;
        model.setTypes(types);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        // The first argument of dataChanged is the top left index. Row 3 is B, the type that was
        // flipped, so a view can refresh that one row and keep its scroll position and widgets.
        QCOMPARE(changes.first().first().toModelIndex().row(), 3);
        QCOMPARE(model.index(3).data(SuggestionTypeListModel::IsEnabledRole).toBool(), types[1].model.isEnabled);
        model.setTypes(types); // the same again: nothing to tell
        QCOMPARE(changes.size(), 1);
        // C joins Custom as row 4. A changed set of rows is announced as one reset, not as an
        // insertion.
        types << typeNamed(QStringLiteral("C"), 3, QStringLiteral("Custom"));
        model.setTypes(types);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 5);
    }

    void rowsShowPlainText()
    {
        // Markup in the three texts a user can supply: the name, the category that becomes the
        // section title, and the description.
        SuggestionType marked = typeNamed(QStringLiteral("<b>Bold</b>"), 1, QStringLiteral("<i>x</i>"), true,
                                          QStringLiteral("<a href='x'>link</a>"));
        marked.model.isDefault = true;
        suggestions->types = {marked, typeNamed(QStringLiteral("Plain"), 2)};
        auto list = loadedList();
        QTRY_COMPARE(rowNames(*list).size(), 2);
        QStringList texts;
        for (auto *label : list->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            // Checks each label that has text, not just those in the rows. A QLabel left at its
            // default format guesses whether its text is markup and would render these tags
            // instead of showing them.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            texts << label->text();
        }
        QVERIFY(texts.contains(QStringLiteral("<b>Bold</b>")));
        QVERIFY(texts.contains(QStringLiteral("<a href='x'>link</a>")));
        QVERIFY(texts.contains(QStringLiteral("<i>x</i>")));
        // One badge for two rows: the type marked as a default has it and the other does not.
        QCOMPARE(texts.count(QStringLiteral("Default")), 1);
    }

    // Shown without services (a shell without a backend): every flow says so, nothing crashes.
    void withoutServices()
    {
        // The suggestion and profile services stay unset; the store and the sleeper are there
        // because the view reads and waits through them.
        ViewEnvironment env;
        env.persistence = store.get();
        env.sleeper = &sleeper;
        SuggestionTypeListView list(env);
        test::awaitTask(list.state().loadSuggestionTypes());
        QCOMPARE(list.state().errorMessage(),
                 std::optional<QString>(QStringLiteral("Failed to load suggestion types")));
        // Awaited directly, without advancing the sleeper: the reset fails before it has a success
        // message to wait for. Each flow replaces the message of the one before, so the checks
        // cannot pass on an old text.
        test::awaitTask(list.state().resetToDefaults());
        QCOMPARE(list.state().errorMessage(),
                 std::optional<QString>(QStringLiteral("Failed to reset suggestion types")));
        test::awaitTask(list.state().setSuggestionTypeEnabled(typeNamed(QStringLiteral("A"), 1), false));
        QCOMPARE(list.state().errorMessage(),
                 std::optional<QString>(QStringLiteral("Failed to update suggestion type")));
        SuggestionTypeEditorView editor(env, typeNamed(QStringLiteral("A"), 1));
        test::awaitTask(editor.state().saveSuggestionType());
        QVERIFY(editor.state().errorMessage()->startsWith(QStringLiteral("Failed to save: ")));
        test::awaitTask(editor.state().deleteSuggestionType());
        QVERIFY(editor.state().errorMessage()->startsWith(QStringLiteral("Failed to delete: ")));
    }

    void editorOpensAndReloads()
    {
        suggestions->types = {typeNamed(QStringLiteral("A"), 1)};
        auto list = loadedList();
        list->show();
        list->findChildren<QToolButton *>().first()->click(); // the header's add button
        QVERIFY(list->editor());
        // Opened from the add button, the editor has no existing type; opened from a row it holds
        // that row's type, which is checked by uuid below.
        QVERIFY(!list->editor()->state().isEditing());
        list->editor()->state().setName(QStringLiteral("New one"));
        list->editor()->state().setPromptTemplate(QStringLiteral("{{TEXT}}"));
        // Saving closes the editor and has the list read again, which is why the new row appears
        // without a load being asked for here.
        test::awaitTask(list->editor()->state().saveSuggestionType());
        QTRY_VERIFY(!list->editor());
        QTRY_COMPARE(rowNames(*list), (QStringList{"A", "New one"}));

        // Edit: the chosen type, then delete it.
        const SuggestionType chosen = list->state().sortedSuggestionTypes().first();
        // The first edit button belongs to the first row, so it must open the first type in sort
        // order. The loop stops after one click, as a second would act on another row while the
        // editor is open.
        for (auto *b : list->findChildren<QToolButton *>())
            if (b->accessibleName() == QLatin1String("Edit suggestion type")) {
                b->click();
                break;
            }
        QVERIFY(list->editor());
        QCOMPARE(list->editor()->state().existingSuggestionType()->model.uuid, chosen.model.uuid);
        test::awaitTask(list->editor()->state().deleteSuggestionType());
        QTRY_VERIFY(!list->editor());
        QTRY_COMPARE(rowNames(*list), QStringList{"New one"});

        // Closing without saving reloads nothing.
        list->openEditSheet(list->state().sortedSuggestionTypes().first());
        // Counted after the editor has opened, so that whatever opening may ask of the service is
        // not blamed on closing.
        const int calls = int(suggestions->calls.size());
        list->editor()->state().dismiss();
        QTRY_VERIFY(!list->editor());
        QCOMPARE(int(suggestions->calls.size()), calls);
    }

    // The whole road over the real services, the development backend and a real store: after
    // each step the list, the backend and the action menu's read agree.
    void againstTheDevelopmentBackend()
    {
        // Declared first and so destroyed last among these locals: the services and views that
        // talk to it are gone before it is.
        dev::DevServer server;
        QVERIFY(server.listen());
        // A database of its own in the shared folder, apart from the numbered one that init()
        // opened. It is a shared pointer because the container keeps it too.
        auto realStore = std::make_shared<PersistenceManagerImpl>(dir.filePath(QStringLiteral("road.sqlite")));
        auto keychain = std::make_shared<KeychainManagerImpl>();
        DependencyContainer container;
        test::registerDevBackend(container, server, realStore, keychain);
        // Signs in against the server with the same keychain that was registered in the container,
        // then stores the user's profile locally under the id the server knows. The services are
        // built after that, so they start out as signed in.
        const UserAPIResponse signedIn = test::signedInRecord(server, *keychain);
        test::awaitTask(realStore->create(signedIn.toDomain(server.profileFor(server.user().sub).id, std::nullopt)));
        auto service = std::make_shared<SuggestionDomainServiceImpl>(container);

        ViewEnvironment env;
        env.suggestions = service;
        env.profiles = std::make_shared<ProfileDomainServiceImpl>(container);
        env.persistence = realStore.get();
        env.sleeper = &sleeper;
        SuggestionTypeListView list(env);
        list.resize(600, 700);
        test::awaitTask(list.state().loadSuggestionTypes());
        // The action menu's own state object over the same store.
        OverlayStateModel overlay;
        ActionMenuServices menuServices;
        menuServices.suggestions = service;
        menuServices.store = realStore.get();
        // Gets the same service and store as the list, but the test never tells it of a change.
        // Whatever it offers later, it has picked up by itself.
        ActionMenuState actionMenu(overlay, ActionViewHooks{}, menuServices);

        // Compares four readings of the same types: the backend's, the list's, the service's
        // enabled ones and the action menu's. Types are compared as "uuid|name|enabled|order", so
        // a difference in one of these fields shows up in the failure text.
        auto agree = [&](const char *step) {
            auto sortedBackend = server.suggestionTypes();
            std::stable_sort(sortedBackend.begin(), sortedBackend.end(),
                             [](const auto &a, const auto &b) { return a.sortOrder < b.sortOrder; });
            QStringList backendRows, backendEnabled;
            for (const auto &t : sortedBackend) {
                backendRows << QStringLiteral("%1|%2|%3|%4").arg(t.id, t.name).arg(t.isEnabled).arg(t.sortOrder);
                if (t.isEnabled)
                    backendEnabled << t.id;
            }
            QStringList listRows, listEnabled;
            for (const auto &t : list.state().sortedSuggestionTypes()) {
                listRows << QStringLiteral("%1|%2|%3|%4")
                                .arg(t.model.uuid, t.model.name)
                                .arg(t.model.isEnabled)
                                .arg(t.model.sortOrder);
                if (t.model.isEnabled)
                    listEnabled << t.model.uuid;
            }
            QStringList menu;
            for (const auto &t : test::awaitTask(service->getSuggestionTypes(true)))
                menu << t.model.uuid;
            // Equal sort orders may come in another order from the store than from the backend.
            QCOMPARE(QSet<QString>(listRows.begin(), listRows.end()),
                     QSet<QString>(backendRows.begin(), backendRows.end()));
            // A set swallows duplicates, so a type listed twice would pass the comparison above;
            // the sizes catch it.
            QCOMPARE(listRows.size(), backendRows.size());
            // Compared as lists: the enabled types must come in the same order from the service as
            // they stand in the list, not just be the same ones.
            QCOMPARE(menu, listEnabled);
            QCOMPARE(QSet<QString>(menu.begin(), menu.end()),
                     QSet<QString>(backendEnabled.begin(), backendEnabled.end()));
            QTRY_COMPARE(rowNames(list).size(), int(sortedBackend.size()));
            // Reads the action menu anew on each try, because it follows a change a little later
            // than the list does.
            auto offered = [&] {
                QStringList uuids;
                for (const auto &t : actionMenu.enabledSuggestionTypes())
                    uuids << t.model.uuid;
                return uuids;
            };
            QTRY_COMPARE(offered(), listEnabled);
            qInfo("%s: %d types, %d enabled", step, int(listRows.size()), int(menu.size()));
        };
        agree("loaded");
        // A failed comparison inside the lambda returns from the lambda alone. If the first load
        // already disagrees, the later steps have nothing sound to build on, so the test ends
        // here.
        if (QTest::currentTestFailed())
            return;

        list.openAddSheet();
        list.editor()->state().setName(QStringLiteral("Pirate Voice"));
        list.editor()->state().setPromptTemplate(QStringLiteral("Say it like a pirate: {{TEXT}}"));
        list.editor()->state().setSortOrder(3);
        test::awaitTask(list.editor()->state().saveSuggestionType());
        QTRY_VERIFY(!list.editor());
        // Recognises the new type by its prompt text, which stays the same through the rename
        // below, and returns a fresh copy of its current state, or nothing once it is deleted.
        auto find = [&] {
            const auto types = list.state().sortedSuggestionTypes();
            auto it = std::find_if(types.begin(), types.end(), [](const SuggestionType &t) {
                return t.model.promptTemplate == QLatin1String("Say it like a pirate: {{TEXT}}");
            });
            return it == types.end() ? std::optional<SuggestionType>() : std::optional<SuggestionType>(*it);
        };
        QTRY_VERIFY(find());
        agree("created");

        list.openEditSheet(*find());
        list.editor()->state().setName(QStringLiteral("Pirate Speak"));
        test::awaitTask(list.editor()->state().saveSuggestionType());
        QTRY_COMPARE(find()->model.name, QStringLiteral("Pirate Speak"));
        agree("edited");

        QTRY_VERIFY(switchOf(list, QStringLiteral("Pirate Speak")));
        // The new type starts out enabled, so one click asks to switch it off. The state and the
        // switch are then awaited separately, as the widget follows the state.
        switchOf(list, QStringLiteral("Pirate Speak"))->click();
        QTRY_VERIFY(!find()->model.isEnabled);
        QTRY_VERIFY(switchOf(list, QStringLiteral("Pirate Speak")) &&
                    !switchOf(list, QStringLiteral("Pirate Speak"))->isChecked());
        agree("disabled");

        // Taken before the deletion, after which find() has nothing left to read it from. The
        // server is then searched by this id.
        const QString uuid = find()->model.uuid;
        list.openEditSheet(*find());
        test::awaitTask(list.editor()->state().deleteSuggestionType());
        QTRY_VERIFY(!find());
        // Asks the server itself, so a type that merely vanished from the local store would not
        // pass as deleted.
        const auto onServer = server.suggestionTypes();
        QVERIFY(std::none_of(onServer.begin(), onServer.end(), [&](const auto &t) { return t.id == uuid; }));
        agree("deleted");

        switchOf(list, rowNames(list).first())->click(); // a change the reset takes back
        QTRY_VERIFY(list.state().enabledCount() < int(list.state().sortedSuggestionTypes().size()));
        auto reset = list.state().resetToDefaults();
        QTRY_VERIFY(list.state().successMessage());
        // The expected number comes from the server's own set of defaults, so changing that set
        // does not break the test.
        QCOMPARE(*list.state().successMessage(), QStringLiteral("Reset complete! %1 default types restored.")
                                                     .arg(dev::DevServer::defaultSuggestionTypes().size()));
        QVERIFY(!list.state().errorMessage());
        // Checked while the reset is still waiting out its message: the restored types must be in
        // place by the time success is announced, not when the message goes.
        agree("reset");
        sleeper.advance(SuggestionTypeListState::successMessageDuration);
        test::awaitTask(std::move(reset));
    }
};

// Written out because the keychain backend has to be in place before anything runs: initTestCase()
// creates a key in the shared keychain. QTEST_MAIN would leave no room for that step.
int main(int argc, char **argv)
{
    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    QApplication app(argc, argv);
    TypeListTest test;
    // The result is zero when every test passed and otherwise reflects the failures, so a test
    // runner can use it as the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_typelist.moc"
