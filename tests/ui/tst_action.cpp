// The action menu's logic and faces, offscreen: open/close bookkeeping, the request with
// every outcome, accepting and keeping, stale answers, and the faces' sizes.
#include "ActionFakes.h"
#include "core/Keychain.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "ui/action/ActionMenuState.h"
#include "ui/action/ActionView.h"
#include "ui/action/OverlayStateModel.h"

#include <QAccessible>
#include <QApplication>
#include <QStyleHints>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
ElementInfo element(const QString &text = QStringLiteral("brave"), QRectF frame = QRectF(300, 700, 60, 24))
{
    ElementInfo info;
    info.text = text;
    info.applicationName = QStringLiteral("Mousepad");
    info.applicationId = QStringLiteral("org.xfce.mousepad");
    info.frame = frame;
    info.isSelectedText = true;
    return info;
}

SuggestionType type(const QString &key, qint64 sortOrder, bool enabled = true, const QString &name = QString())
{
    SuggestionTypeModel m;
    m.uuid = QStringLiteral("uuid-") + key;
    m.typeKey = key;
    m.name = name.isEmpty() ? QStringLiteral("Name ") + key : name;
    m.description = QStringLiteral("Description of ") + key;
    m.category = QStringLiteral("Writing Clarity");
    m.promptTemplate = QStringLiteral("{{TEXT}}");
    m.isEnabled = enabled;
    m.sortOrder = sortOrder;
    return SuggestionType(m);
}

// One menu over fakes, with the monitor's pause and resume counted.
struct Menu {
    FakeSleeper sleeper;
    OverlayStateModel model;
    std::shared_ptr<FakeProfiles> profiles = std::make_shared<FakeProfiles>(sleeper);
    std::shared_ptr<FakeSuggestions> suggestions = std::make_shared<FakeSuggestions>(sleeper);
    std::shared_ptr<FakePreferences> preferences = std::make_shared<FakePreferences>();
    std::shared_ptr<FakeInjection> injection = std::make_shared<FakeInjection>(sleeper);
    int pauses = 0, resumes = 0;
    EventRecorder events;
    std::unique_ptr<ActionMenuState> state;

    explicit Menu(PersistenceManager *store = nullptr)
    {
        ActionMenuServices services{suggestions, profiles, preferences, injection, store, &sleeper};
        state = std::make_unique<ActionMenuState>(model, ActionViewHooks{[this] { ++pauses; }, [this] { ++resumes; }},
                                                  services);
    }
    // Events still posted belong to this menu, not to the next one.
    ~Menu() { drainEvents(); }
    // Lets posted work (the idle tap's task, analytics) and virtual time run out.
    void settle()
    {
        for (int i = 0; i < 100; ++i) {
            drainEvents();
            if (!sleeper.advanceToNext())
                break;
        }
        drainEvents();
    }
    void open()
    {
        state->openOptions();
        settle();
    }
    // The services of a view over this menu's fakes.
    ActionMenuServices services(PersistenceManager *store = nullptr)
    {
        return {suggestions, profiles, preferences, injection, store, &sleeper};
    }
    // Opens the view's own menu and chooses a type; returns once the answer is shown.
    void answerIn(ActionView &view, const QString &key = QStringLiteral("SIMPLIFY"))
    {
        view.state().openOptions();
        settle();
        view.state().requestSuggestion(type(key, 1));
        settle();
    }
    // Opens the menu on `info` and chooses a type; the answer comes when time runs.
    void choose(const std::optional<ElementInfo> &info = element(), const QString &key = QStringLiteral("SIMPLIFY"))
    {
        model.setElementInfo(info);
        open();
        state->requestSuggestion(type(key, 1));
    }
};
// A menu whose list holds three types, A, B and C, shown offscreen over a selection.
struct ListedMenu {
    QTemporaryDir dir;
    std::unique_ptr<PersistenceManagerImpl> store;
    std::unique_ptr<Menu> menu;
    std::unique_ptr<ActionView> view;

    ListedMenu()
    {
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        store = std::make_unique<PersistenceManagerImpl>(dir.filePath(QStringLiteral("keys.sqlite")));
        awaitTask(store->saveAll(
            QList<SuggestionType>{type("A", 1, true, QStringLiteral("Redact PII")), type("B", 2), type("C", 3)}));
        menu = std::make_unique<Menu>(store.get());
        menu->model.setElementInfo(element());
        view = std::make_unique<ActionView>(menu->model, ActionViewHooks{}, menu->services(store.get()));
        view->show();
        menu->settle();
    }
    ~ListedMenu()
    {
        view.reset();
        menu.reset();
    }
    // Sends the keys named in `script` ("Down Down Return") one by one, letting work run after each.
    void keys(const QString &script)
    {
        static const QHash<QString, QKeyCombination> names{
            {"Down", Qt::Key_Down},     {"Up", Qt::Key_Up},
            {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right},
            {"Tab", Qt::Key_Tab},       {"Backtab", QKeyCombination(Qt::ShiftModifier, Qt::Key_Tab)},
            {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
            {"Return", Qt::Key_Return}, {"Enter", QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)},
            {"Space", Qt::Key_Space},   {"Escape", Qt::Key_Escape}};
        for (const QString &name : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QVERIFY2(names.contains(name), qPrintable(name));
            const QKeyCombination key = names.value(name);
            QTest::keyClick(view.get(), key.key(), key.keyboardModifiers());
            menu->settle();
        }
    }
    QString current() const
    {
        QAbstractButton *c = view->currentChoice();
        return c ? c->accessibleName() : QString();
    }
};

void sendMouse(QWidget *widget, QEvent::Type type, quint64 timestamp)
{
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(widget, &event);
}
} // namespace

class ActionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>()); }

    // --- open and close bookkeeping

    void tapOpensTheMenuOnce()
    {
        Menu m;
        m.state->openOptions();
        QVERIFY(m.state->isProcessing());
        QCOMPARE(m.model.actionToolState(), ActionToolState::idle);
        m.settle();
        QCOMPARE(m.model.actionToolState(), ActionToolState::options);
        QVERIFY(!m.state->isProcessing());
        QCOMPARE(m.pauses, 1);
        QCOMPARE(m.events.names, QStringList{"action_menu_opened"});
        // A second tap sets options again: no change, nothing more.
        m.open();
        QCOMPARE(m.pauses, 1);
        QCOMPARE(m.events.names.size(), 1);
    }

    void stateChanges_data()
    {
        QTest::addColumn<ActionToolState>("from");
        QTest::addColumn<ActionToolState>("to");
        QTest::addColumn<int>("pauses");
        QTest::addColumn<int>("resumes");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("errorCleared");
        using S = ActionToolState;
        const QStringList opened{"action_menu_opened"}, closed{"action_menu_closed"};
        QTest::newRow("idle -> options") << S::idle << S::options << 1 << 0 << opened << true;
        QTest::newRow("idle -> loading") << S::idle << S::loading << 1 << 0 << opened << true;
        QTest::newRow("idle -> action") << S::idle << S::action << 1 << 0 << opened << true;
        QTest::newRow("options -> idle") << S::options << S::idle << 0 << 1 << closed << false;
        QTest::newRow("loading -> idle") << S::loading << S::idle << 0 << 1 << closed << false;
        QTest::newRow("action -> idle") << S::action << S::idle << 0 << 1 << closed << false;
        QTest::newRow("options -> loading") << S::options << S::loading << 0 << 0 << QStringList() << false;
        QTest::newRow("loading -> action") << S::loading << S::action << 0 << 0 << QStringList() << false;
        QTest::newRow("idle -> idle") << S::idle << S::idle << 0 << 0 << QStringList() << false;
    }
    void stateChanges()
    {
        QFETCH(ActionToolState, from);
        QFETCH(ActionToolState, to);
        QFETCH(int, pauses);
        QFETCH(int, resumes);
        QFETCH(QStringList, events);
        QFETCH(bool, errorCleared);
        Menu m;
        // A failed write leaves an error line in the action state.
        m.choose();
        m.settle();
        m.injection->failure = FakeInjection::Failure::accessibility;
        m.state->applySuggestion();
        m.settle();
        QVERIFY(m.state->injectionError());
        m.model.setActionToolState(from);
        m.settle();
        const int p0 = m.pauses, r0 = m.resumes;
        const qsizetype e0 = m.events.names.size();
        if (from == ActionToolState::idle && to != ActionToolState::idle) {
            // The error survives the close (only closeAndReset clears it); opening clears it.
            QVERIFY(m.state->injectionError());
        }
        m.model.setActionToolState(to);
        m.settle();
        QCOMPARE(m.pauses - p0, pauses);
        QCOMPARE(m.resumes - r0, resumes);
        QCOMPARE(m.events.names.mid(e0), events);
        if (errorCleared)
            QVERIFY(!m.state->injectionError());
    }

    void disappearingResumesButKeepsTheState()
    {
        Menu m;
        m.open();
        m.state->disappear();
        QCOMPARE(m.resumes, 1);
        QVERIFY(!m.state->isProcessing());
        QCOMPARE(m.model.actionToolState(), ActionToolState::options);
        m.settle();
        QCOMPARE(m.events.names, QStringList{"action_menu_opened"});
        m.model.setActionToolState(ActionToolState::idle);
        m.settle();
        QCOMPARE(m.resumes, 2);
        QCOMPARE(m.events.names.last(), QStringLiteral("action_menu_closed"));
    }

    // --- the list

    void enabledTypesInSortOrder()
    {
        const QList<SuggestionType> out = ActionMenuState::enabledSuggestionTypes(
            {type("C", 3), type("OFF", 0, false), type("A", 1), type("B", 2), type("B2", 2)});
        QStringList keys;
        for (const auto &t : out)
            keys << t.model.typeKey;
        QCOMPARE(keys, (QStringList{"A", "B", "B2", "C"}));
        QVERIFY(ActionMenuState::enabledSuggestionTypes({type("OFF", 0, false)}).isEmpty());
    }

    void listFollowsTheStoreAndPreferencesLoad()
    {
        QTemporaryDir dir;
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        PersistenceManagerImpl store(dir.filePath(QStringLiteral("types.sqlite")));
        awaitTask(store.saveAll(QList<SuggestionType>{type("C", 3), type("OFF", 0, false), type("A", 1)}));
        Menu m(&store);
        QSignalSpy appeared(m.state.get(), &ActionMenuState::appearanceFinished);
        m.state->appear();
        m.settle();
        QCOMPARE(appeared.count(), 1);
        const auto list = m.state->enabledSuggestionTypes();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.first().model.typeKey, QStringLiteral("A"));
        QVERIFY(m.state->currentUserPreferences());
        QCOMPARE(m.preferences->loads, 1);
    }

    void failedPreferencesLoadLogsOneLine()
    {
        Menu m;
        m.preferences->fail = true;
        LogCapture log;
        m.state->appear();
        m.settle();
        QCOMPARE(log.linesOf(QStringLiteral("ActionView")), QStringList{"Failed loading user preferences"});
        QVERIFY(!m.state->currentUserPreferences());
    }

    // --- the road and its failures, with the events in their order

    void flows_data()
    {
        QTest::addColumn<int>("profileFailAt");
        QTest::addColumn<bool>("analysisFails");
        QTest::addColumn<int>("injection");  // FakeInjection::Failure
        QTest::addColumn<QString>("finish"); // "accept", "keep", "close" or "" (request only)
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<ActionToolState>("finalState");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("analyses");
        QTest::addColumn<int>("writes");

        const QStringList opened{"action_menu_opened", "suggestion_type_selected", "suggestion_processing_started"};
        const QStringList answered = opened + QStringList{"suggestion_processing_completed"};
        const QStringList failed = opened + QStringList{"suggestion_processing_failed", "action_menu_closed"};
        using F = FakeInjection::Failure;
        QTest::newRow("accept") << 0 << false << int(F::none) << "accept"
                                << answered + QStringList{"text_injection_started", "text_injection_succeeded",
                                                          "suggestion_accepted", "action_menu_closed"}
                                << ActionToolState::idle << QString() << 1 << 1;
        QTest::newRow("keep") << 0 << false << int(F::none) << "keep"
                              << answered + QStringList{"suggestion_rejected", "action_menu_closed"}
                              << ActionToolState::idle << QString() << 1 << 0;
        QTest::newRow("close the list") << 0 << false << int(F::none) << "close"
                                        << QStringList{"action_menu_opened", "action_menu_closed"}
                                        << ActionToolState::idle << QString() << 0 << 0;
        QTest::newRow("first profile read fails")
            << 1 << false << int(F::none) << "" << failed << ActionToolState::idle << QString() << 0 << 0;
        QTest::newRow("second profile read fails")
            << 2 << false << int(F::none) << "" << failed << ActionToolState::idle << QString() << 0 << 0;
        QTest::newRow("analysis fails") << 0 << true << int(F::none) << "" << failed << ActionToolState::idle
                                        << QString() << 1 << 0;
        QTest::newRow("field gone") << 0 << false << int(F::accessibility) << "accept"
                                    << answered + QStringList{"text_injection_started", "text_injection_failed"}
                                    << ActionToolState::action << "UI element is invalid or no longer exists" << 1 << 1;
        QTest::newRow("other write error") << 0 << false << int(F::other) << "accept"
                                           << answered + QStringList{"text_injection_started", "text_injection_failed"}
                                           << ActionToolState::action << "Failed to update text" << 1 << 1;
    }
    void flows()
    {
        QFETCH(int, profileFailAt);
        QFETCH(bool, analysisFails);
        QFETCH(int, injection);
        QFETCH(QString, finish);
        QFETCH(QStringList, events);
        QFETCH(ActionToolState, finalState);
        QFETCH(QString, error);
        QFETCH(int, analyses);
        QFETCH(int, writes);
        Menu m;
        m.profiles->delay = 10ms;
        m.profiles->failAt = profileFailAt;
        m.suggestions->fail = analysisFails;
        m.injection->failure = FakeInjection::Failure(injection);
        if (finish == QLatin1String("close")) {
            m.model.setElementInfo(element());
            m.open();
            m.state->closeSuggestions();
        } else {
            m.choose();
            QCOMPARE(m.model.actionToolState(), ActionToolState::loading);
            QVERIFY(m.state->isProcessing());
            m.settle();
            QVERIFY(!m.state->isProcessing());
            if (finish == QLatin1String("accept"))
                m.state->applySuggestion();
            else if (finish == QLatin1String("keep"))
                m.state->keepOriginal();
        }
        m.settle();
        QCOMPARE(m.events.names, events);
        QCOMPARE(m.model.actionToolState(), finalState);
        QCOMPARE(m.state->injectionError().value_or(QString()), error);
        QCOMPARE(m.suggestions->calls.size(), analyses);
        QCOMPARE(m.injection->calls.size(), writes);
        // Monitoring is paused exactly while the menu is open.
        QCOMPARE(m.pauses, 1);
        QCOMPARE(m.resumes > 0, finalState == ActionToolState::idle);
        if (writes) {
            QCOMPARE(m.injection->calls.first().text, QStringLiteral("REWRITE(SIMPLIFY:brave)"));
            QVERIFY(m.injection->calls.first().target == element());
        }
        if (!writes || m.injection->failure == FakeInjection::Failure::none)
            if (finish == QLatin1String("accept") || finish == QLatin1String("keep"))
                QCOMPARE(
                    m.events
                        .payloadOf(finish == QLatin1String("accept") ? "suggestion_accepted" : "suggestion_rejected")
                        .value("suggestion_type")
                        .toString(),
                    QStringLiteral("text_replacement"));
    }

    void requestCarriesTheSnapshotAndItsDuration()
    {
        Menu m;
        m.profiles->delay = 300ms;
        m.suggestions->delay = 400ms;
        m.choose(element(QStringLiteral("commence now")), QStringLiteral("SIMPLIFY"));
        m.settle();
        QCOMPARE(m.suggestions->calls.size(), 1);
        const AnalysisCall call = m.suggestions->calls.first();
        QCOMPARE(call.text, QStringLiteral("commence now"));
        QCOMPARE(call.group, QStringLiteral("group-1")); // from the first read
        QCOMPARE(call.team, QStringLiteral("team-2"));   // from the second
        QCOMPARE(call.type, QStringLiteral("SIMPLIFY"));
        QCOMPARE(call.application, QStringLiteral("Mousepad"));
        QCOMPARE(m.profiles->reads, 2);
        QCOMPARE(m.events.payloadOf("suggestion_processing_completed").value("duration_seconds").toDouble(), 1.0);
        QCOMPARE(m.state->actionText(), QStringLiteral("REWRITE(SIMPLIFY:commence now)"));
        QCOMPARE(m.model.actionToolState(), ActionToolState::action);
    }

    void noElementSendsNothing()
    {
        Menu m;
        m.choose(std::nullopt);
        m.settle();
        QCOMPARE(m.profiles->reads, 0);
        QVERIFY(m.suggestions->calls.isEmpty());
        QCOMPARE(m.model.actionToolState(), ActionToolState::idle);
        QVERIFY(!m.state->isProcessing());
        QCOMPARE(m.events.payloadOf("suggestion_processing_failed").value("error").toString(),
                 QStringLiteral("no_element_info"));
    }

    void secondChoiceWhileProcessingIsIgnored()
    {
        Menu m;
        m.suggestions->delay = 500ms;
        m.choose();
        const qsizetype events = m.events.names.size();
        m.state->requestSuggestion(type("FIX_GRAMMAR", 2));
        m.settle();
        QCOMPARE(m.suggestions->calls.size(), 1);
        QCOMPARE(m.suggestions->calls.first().type, QStringLiteral("SIMPLIFY"));
        QCOMPARE(m.events.names.count("suggestion_type_selected"), 1);
        Q_UNUSED(events);
    }

    void failureKeepsThePreviousText()
    {
        Menu m;
        m.choose();
        m.settle();
        m.state->keepOriginal();
        m.settle();
        m.suggestions->fail = true;
        m.choose();
        m.settle();
        QCOMPARE(m.state->actionText(), QStringLiteral("REWRITE(SIMPLIFY:brave)"));
        QCOMPARE(m.model.actionToolState(), ActionToolState::idle);
    }

    // --- a request no longer wanted is cancelled at once; its late answer is dropped

    void staleAnswers_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("analysisFails");
        QTest::newRow("element gone") << "gone" << false;
        QTest::newRow("element gone, failure") << "gone" << true;
        QTest::newRow("text changed") << "text" << false;
        QTest::newRow("frame changed") << "frame" << false;
        QTest::newRow("target's own event (text or selection moved)") << "event" << false;
        QTest::newRow("menu closed") << "closed" << false;
        QTest::newRow("menu closed, failure") << "closed" << true;
        QTest::newRow("reopened on another choice") << "reopened" << false;
    }
    void staleAnswers()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, analysisFails);
        LogCapture log;
        Menu m;
        m.suggestions->delay = 1000ms;
        m.suggestions->fail = analysisFails;
        m.choose();
        m.sleeper.advance(100ms);
        drainEvents();
        if (meanwhile == QLatin1String("gone")) {
            // What the overlay window's content does when the selection disappears.
            m.model.setElementInfo(std::nullopt);
            m.model.setActionToolState(ActionToolState::idle);
        } else if (meanwhile == QLatin1String("text")) {
            m.model.setElementInfo(element(QStringLiteral("other words")));
        } else if (meanwhile == QLatin1String("frame")) {
            m.model.setElementInfo(element(QStringLiteral("brave"), QRectF(10, 10, 60, 24)));
        } else if (meanwhile == QLatin1String("event")) {
            // What the program does with the monitor's word while passes are paused.
            m.model.noteTargetChanged();
        } else if (meanwhile == QLatin1String("closed")) {
            m.model.setActionToolState(ActionToolState::idle);
        } else {
            m.model.setActionToolState(ActionToolState::idle);
            m.state->openOptions();
            drainEvents();
            m.suggestions->delay = 5000ms;
            m.state->requestSuggestion(type("FIX_GRAMMAR", 2));
            QCOMPARE(m.model.actionToolState(), ActionToolState::loading);
        }
        drainEvents();
        // Cancelled before its answer came: once, with its event, and the menu is not left
        // on its spinner.
        QCOMPARE(m.events.names.count("suggestion_processing_failed"), 1);
        QCOMPARE(m.events.payloadOf("suggestion_processing_failed").value("error").toString(),
                 QStringLiteral("cancelled"));
        QCOMPARE(log.linesOf(QStringLiteral("ActionView")).count(QStringLiteral("LLM processing was cancelled")), 1);
        if (meanwhile != QLatin1String("reopened")) {
            QCOMPARE(m.model.actionToolState(), ActionToolState::idle);
            QVERIFY(!m.state->isProcessing());
        }
        const ActionToolState before = m.model.actionToolState();
        const qsizetype eventsBefore = m.events.names.size();
        m.sleeper.advance(1000ms);
        drainEvents();
        QCOMPARE(m.model.actionToolState(), before);
        QVERIFY(m.state->actionText().isEmpty());
        QCOMPARE(m.events.names.mid(eventsBefore), QStringList());
        if (meanwhile != QLatin1String("reopened")) {
            QVERIFY(!m.state->isProcessing());
            return;
        }
        // The newer request still owns the busy flag and gets its own answer.
        QVERIFY(m.state->isProcessing());
        m.settle();
        QCOMPARE(m.state->actionText(), QStringLiteral("REWRITE(FIX_GRAMMAR:brave)"));
        QCOMPARE(m.model.actionToolState(), ActionToolState::action);
    }

    void cancelledWhileTheProfileIsRead()
    {
        Menu m;
        m.profiles->delay = 500ms;
        m.choose();
        m.sleeper.advance(100ms);
        drainEvents();
        m.model.setActionToolState(ActionToolState::idle);
        drainEvents();
        QCOMPARE(m.events.payloadOf("suggestion_processing_failed").value("error").toString(),
                 QStringLiteral("cancelled"));
        m.settle();
        // The read that ran is let finish; nothing more is asked and nothing is sent.
        QCOMPARE(m.profiles->reads, 1);
        QVERIFY(m.suggestions->calls.isEmpty());
        QCOMPARE(m.events.names.count("suggestion_processing_failed"), 1);
        QVERIFY(!m.events.names.contains("suggestion_processing_completed"));
    }

    void menuGoingAwayCancelsItsRequest()
    {
        FakeSleeper sleeper;
        OverlayStateModel model;
        auto suggestions = std::make_shared<FakeSuggestions>(sleeper);
        suggestions->delay = 1000ms;
        EventRecorder events;
        auto state =
            std::make_unique<ActionMenuState>(model, ActionViewHooks{},
                                              ActionMenuServices{suggestions, std::make_shared<FakeProfiles>(sleeper),
                                                                 nullptr, nullptr, nullptr, &sleeper});
        model.setElementInfo(element());
        state->requestSuggestion(type("SIMPLIFY", 1));
        drainEvents();
        state.reset();
        drainEvents();
        sleeper.advance(2000ms);
        drainEvents();
        // The request ends with its owner: nothing waits for the answer, nothing is tracked for it.
        QCOMPARE(suggestions->calls.size(), 1);
        QVERIFY(!events.names.contains("suggestion_processing_completed"));
        QCOMPARE(model.actionToolState(), ActionToolState::loading);
    }

    // --- long texts: a selection beyond the bound is not sent, an answer beyond it not shown

    void overLongSelection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const qsizetype limit = ActionMenuState::maximumSelectionLength;
        QTest::newRow("at the bound") << QString(limit, QLatin1Char('w')) << true;
        QTest::newRow("one beyond") << QString(limit + 1, QLatin1Char('w')) << false;
        QTest::newRow("a megabyte") << QString(1 << 20, QLatin1Char('w')) << false;
        // Characters as the user sees them, not code units.
        QTest::newRow("emoji sequences at the bound") << family.repeated(limit) << true;
        QTest::newRow("CR LF counts one") << QString(limit - 1, QLatin1Char('w')) + QStringLiteral("\r\n") << true;
    }
    void overLongSelection()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        QTemporaryDir dir;
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        PersistenceManagerImpl store(dir.filePath(QStringLiteral("long.sqlite")));
        awaitTask(store.saveAll(QList<SuggestionType>{type("SIMPLIFY", 1)}));
        Menu m(&store);
        m.model.setElementInfo(element(text));
        ActionView view(m.model, {}, m.services(&store));
        view.show();
        m.settle();
        view.state().openOptions();
        m.settle();
        QCOMPARE(view.suggestionRows().size(), 1);
        QLabel *notice = view.selectionNoticeLabel();
        QCOMPARE(notice->isVisibleTo(&view), !sent);
        QCOMPARE(view.suggestionRows().first()->isEnabled(), sent);
        if (!sent) {
            // In the menu, with the bound; the list stays open.
            QCOMPARE(notice->text(), ActionMenuState::selectionTooLongText());
            QVERIFY(notice->text().contains(QLocale().toString(ActionMenuState::maximumSelectionLength)));
            QCOMPARE(notice->textFormat(), Qt::PlainText);
            QVERIFY(view.measuredSize().height() >= notice->height());
        }
        const qsizetype events = m.events.names.size();
        view.state().requestSuggestion(type("SIMPLIFY", 1));
        m.settle();
        QCOMPARE(m.suggestions->calls.size(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(m.suggestions->calls.first().text, text);
            return;
        }
        QCOMPARE(m.model.actionToolState(), ActionToolState::options);
        QCOMPARE(m.events.names.mid(events), QStringList());
        QCOMPARE(m.profiles->reads, 0);
        // A shorter selection brings the rows back.
        m.model.setElementInfo(element(QStringLiteral("brave")));
        QVERIFY(!view.state().isSelectionTooLong());
        QVERIFY(!notice->isVisibleTo(&view));
        QVERIFY(view.suggestionRows().first()->isEnabled());
    }

    void overLongAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("shown");
        const qsizetype limit = ActionMenuState::maximumAnswerLength;
        QTest::newRow("at the bound") << QString(limit, QLatin1Char('w')) << true;
        QTest::newRow("one beyond") << QString(limit + 1, QLatin1Char('w')) << false;
        QTest::newRow("eight megabytes") << QString(8 << 20, QLatin1Char('w')) << false;
    }
    void overLongAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, shown);
        Menu m;
        m.suggestions->answer = answer;
        m.model.setElementInfo(element());
        ActionView view(m.model, {}, m.services());
        m.answerIn(view);
        QCOMPARE(m.model.actionToolState(), ActionToolState::action);
        QCOMPARE(view.suggestedTextView()->isVisibleTo(&view), shown);
        QCOMPARE(view.agreeButton()->isVisibleTo(&view), shown);
        QVERIFY(view.keepButton()->isVisibleTo(&view));
        QCOMPARE(view.answerNoticeLabel()->isVisibleTo(&view), !shown);
        QCOMPARE(view.measuredSize().width(), 250);
        if (shown) {
            QCOMPARE(view.suggestedTextView()->answer(), answer);
            // Shown in pieces that are laid out one at a time, nothing of it lost.
            const QTextDocument *shownText = view.suggestedTextView()->document();
            QVERIFY(shownText->blockCount() >= answer.size() / AnswerTextView::blockLength);
            for (QTextBlock b = shownText->begin(); b.isValid(); b = b.next())
                QVERIFY(b.text().size() <= AnswerTextView::blockLength);
            QCOMPARE(shownText->toPlainText().remove(QLatin1Char('\n')), answer);
            // Its height stops at the bound: what is below scrolls.
            QCOMPARE(view.suggestedTextView()->height(), 150);
            return;
        }
        QCOMPARE(view.answerNoticeLabel()->text(), ActionMenuState::answerTooLongText());
        QVERIFY(view.answerNoticeLabel()->text().contains(QLocale().toString(ActionMenuState::maximumAnswerLength)));
        // Never laid out, and never written: only keeping the original is offered.
        QVERIFY(view.suggestedTextView()->document()->isEmpty());
        view.state().applySuggestion();
        m.settle();
        QVERIFY(m.injection->calls.isEmpty());
        QVERIFY(!m.events.names.contains("text_injection_started"));
        view.keepButton()->click();
        m.settle();
        QCOMPARE(m.model.actionToolState(), ActionToolState::idle);
        QCOMPARE(m.events.names.count("suggestion_rejected"), 1);
    }

    // --- accepting

    void agreeRunsOnceAtATime()
    {
        Menu m;
        m.choose();
        m.settle();
        m.injection->delay = 500ms;
        m.state->applySuggestion();
        QVERIFY(m.state->isApplying());
        m.state->applySuggestion();
        m.state->keepOriginal();
        m.settle();
        QCOMPARE(m.injection->calls.size(), 1);
        QCOMPARE(m.events.names.count("text_injection_started"), 1);
        QVERIFY(!m.events.names.contains("suggestion_rejected"));
        QCOMPARE(m.model.actionToolState(), ActionToolState::idle);
    }

    void agreeWritesOnlyIntoTheSuggestionsElement_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("application");
        QTest::newRow("no element") << "none"
                                    << "unknown";
        QTest::newRow("another element") << "other"
                                         << "Mousepad";
    }
    void agreeWritesOnlyIntoTheSuggestionsElement()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, application);
        Menu m;
        m.choose();
        m.settle();
        m.model.setElementInfo(meanwhile == QLatin1String("none") ? std::nullopt
                                                                  : std::optional(element(QStringLiteral("else"))));
        m.state->applySuggestion();
        m.settle();
        QVERIFY(m.injection->calls.isEmpty());
        QCOMPARE(m.state->injectionError().value_or(QString()), QStringLiteral("Target field not found"));
        QCOMPARE(m.model.actionToolState(), ActionToolState::action);
        QVERIFY(!m.events.names.contains("text_injection_started"));
        const QVariantMap failed = m.events.payloadOf("text_injection_failed");
        QCOMPARE(failed.value("application").toString(), application);
        QCOMPARE(failed.value("error").toString(), QStringLiteral("no_element_info"));
    }

    void retryClearsTheErrorFirst()
    {
        Menu m;
        m.choose();
        m.settle();
        m.injection->failure = FakeInjection::Failure::accessibility;
        m.injection->code = AccessibilityError::failedToGetFocusedElement;
        m.state->applySuggestion();
        m.settle();
        QCOMPARE(*m.state->injectionError(), QStringLiteral("Failed to get focused element"));
        m.injection->failure = FakeInjection::Failure::none;
        m.injection->delay = 100ms;
        m.state->applySuggestion();
        QVERIFY(!m.state->injectionError());
        m.settle();
        QCOMPARE(m.model.actionToolState(), ActionToolState::idle);
    }

    void logsCarryNoUserText()
    {
        LogCapture log;
        for (bool analysisFails : {false, true}) {
            Menu m;
            m.suggestions->fail = analysisFails;
            m.injection->failure = FakeInjection::Failure::other;
            m.choose(element(QStringLiteral("my private words")));
            m.settle();
            m.state->applySuggestion();
            m.settle();
        }
        const QStringList lines = log.linesOf(QStringLiteral("ActionView"));
        QVERIFY(lines.contains(QStringLiteral("Error processing LLM request: NetworkError, status 503")));
        QVERIFY(lines.contains(QStringLiteral("Unexpected error: Error")));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QLatin1String("private")) && !line.contains(QLatin1String("body")),
                     qPrintable(line));
    }

    // --- the faces

    void faceSizes()
    {
        Menu m;
        ActionView view(m.model, {}, m.services());
        QCOMPARE(view.measuredSize(), QSize(50, 50));
        QSignalSpy sizes(&view, &ActionView::measuredSizeChanged);
        m.model.setActionToolState(ActionToolState::loading);
        QCOMPARE(view.measuredSize(), QSize(60, 60));
        m.model.setActionToolState(ActionToolState::options);
        const QSize options = view.measuredSize();
        QVERIFY2(options.width() >= 150 && options.height() >= 50, qPrintable(QString::number(options.width())));
        QVERIFY(view.emptyListLabel()->isVisibleTo(&view));
        QCOMPARE(sizes.count(), 2);
        m.model.setActionToolState(ActionToolState::idle);
        QCOMPARE(view.measuredSize(), QSize(50, 50));
    }

    void resultPanelGrowsWithTheTextUpToItsLimit()
    {
        auto heightFor = [](const QString &text, bool withError) {
            Menu m;
            m.model.setElementInfo(element(text));
            ActionView view(m.model, {}, m.services());
            m.answerIn(view, QStringLiteral("X"));
            if (withError) {
                m.injection->failure = FakeInjection::Failure::other;
                view.state().applySuggestion();
                m.settle();
            }
            const QSize size = view.measuredSize();
            if (withError)
                [&] { QVERIFY(view.injectionErrorLabel()->isVisibleTo(&view)); }();
            [&] { QCOMPARE(size.width(), 250); }();
            return size.height();
        };
        const int oneLine = heightFor(QStringLiteral("short"), false);
        const int withError = heightFor(QStringLiteral("short"), true);
        const int longText = heightFor(QString(QStringLiteral("a long sentence that wraps ")).repeated(60), false);
        QVERIFY2(oneLine < 120, qPrintable(QString::number(oneLine)));
        QVERIFY(withError > oneLine);
        // Text beyond 150 scrolls: the panel is 150 + padding + buttons, never more.
        QVERIFY2(longText > oneLine && longText <= 150 + 24 + 8 + 40, qPrintable(QString::number(longText)));
    }

    // The measured height is the one the text view needs: a text that fits never scrolls.
    void answerScrollsOnlyWhenTaller_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("one line") << QStringLiteral("Fine.") << false;
        QTest::newRow("three wrapped lines") << QStringLiteral("We will start the project next week and use the new "
                                                               "tools to finish it in about three days.")
                                             << false;
        QTest::newRow("line breaks") << QStringLiteral("one\ntwo\nthree\nfour\n") << false;
        QTest::newRow("long") << QString(QStringLiteral("a long sentence that wraps ")).repeated(60) << true;
    }
    void answerScrollsOnlyWhenTaller()
    {
        QFETCH(QString, answer);
        QFETCH(bool, scrolls);
        Menu m;
        m.suggestions->answer = answer;
        m.model.setElementInfo(element());
        ActionView view(m.model, {}, m.services());
        view.resize(400, 400);
        view.show();
        m.answerIn(view);
        QCoreApplication::processEvents();
        AnswerTextView *text = view.suggestedTextView();
        QCOMPARE(text->verticalScrollBar()->maximum() > 0, scrolls);
        QCOMPARE(text->height() == ActionView::resultTextMaximumHeight, scrolls);
    }

    void longParagraphsAreShownInPieces_data()
    {
        QTest::addColumn<QString>("answer");
        const qsizetype n = AnswerTextView::blockLength;
        QTest::newRow("short lines stay") << QStringLiteral("one\ntwo\n\nthree\n");
        QTest::newRow("words") << QString(QStringLiteral("a long sentence that wraps ")).repeated(200);
        QTest::newRow("one unbroken word") << QString(3 * n + 5, QLatin1Char('w'));
        QTest::newRow("emoji sequences") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(400);
        QTest::newRow("surrogates at the cut")
            << QString(n - 1, QLatin1Char('w')) + QStringLiteral("\U0001F600").repeated(3);
        QTest::newRow("a line of exactly one piece") << QString(n, QLatin1Char('w')) + QStringLiteral("\nend");
    }
    void longParagraphsAreShownInPieces()
    {
        QFETCH(QString, answer);
        const QString shown = AnswerTextView::shownText(answer);
        const QStringList pieces = shown.split(QLatin1Char('\n'));
        const QStringList lines = answer.split(QLatin1Char('\n'));
        for (const QString &piece : pieces) {
            QVERIFY(piece.size() <= AnswerTextView::blockLength);
            // Never between the halves of a character.
            QVERIFY(piece.isEmpty() || !piece.back().isHighSurrogate());
            QVERIFY(piece.isEmpty() || !piece.front().isLowSurrogate());
        }
        // Nothing lost or added but the breaks between pieces; short lines as they were.
        QCOMPARE(QString(shown).remove(QLatin1Char('\n')), QString(answer).remove(QLatin1Char('\n')));
        if (answer.size() < AnswerTextView::blockLength)
            QCOMPARE(shown, answer);
        QVERIFY(pieces.size() >= lines.size());
    }

    void rowsArePlainTextButtonsDisabledWhileProcessing()
    {
        QTemporaryDir dir;
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        PersistenceManagerImpl store(dir.filePath(QStringLiteral("rows.sqlite")));
        QList<SuggestionType> types{type("A", 1, true, QStringLiteral("<b>Bold</b> & co")), type("B", 2)};
        for (int i = 0; i < 30; ++i)
            types << type(QStringLiteral("T%1").arg(i), 10 + i);
        awaitTask(store.saveAll(types));
        Menu m(&store);
        m.model.setElementInfo(element());
        ActionView view(m.model, {}, m.services(&store));
        QSignalSpy appeared(&view.state(), &ActionMenuState::appearanceFinished);
        view.show();
        m.settle();
        QCOMPARE(appeared.count(), 1);
        view.state().openOptions();
        m.settle();
        QCOMPARE(view.suggestionRows().size(), 32);
        HoverHighlightButton *first = view.suggestionRows().first();
        QCOMPARE(first->accessibleName(), QStringLiteral("<b>Bold</b> & co"));
        const auto labels = first->findChildren<QLabel *>();
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first()->textFormat(), Qt::PlainText);
        QCOMPARE(labels.first()->text(), QStringLiteral("<b>Bold</b> & co"));
        // Many rows scroll: the list is never taller than 300.
        QCOMPARE(view.optionsScrollArea()->height(), 300);
        QCOMPARE(view.closeSuggestionsButton()->accessibleName(), QStringLiteral("Close suggestions"));
        m.suggestions->delay = 500ms;
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(m.model.actionToolState(), ActionToolState::loading);
        QVERIFY(!view.suggestionRows().at(1)->isEnabled());
        m.settle();
        QCOMPARE(m.model.actionToolState(), ActionToolState::action);
        // A plain-text view: the answer as it came, never read as markup.
        QCOMPARE(view.suggestedTextView()->toPlainText(), view.state().actionText());
        QCOMPARE(view.suggestedTextView()->answer(), view.state().actionText());
        QCOMPARE(view.agreeButton()->accessibleName(), QStringLiteral("Agree & Update"));
        QCOMPARE(view.keepButton()->accessibleName(), QStringLiteral("Keep Original"));
        QCOMPARE(view.idleButton()->accessibleName(), QStringLiteral("Show suggestions"));
    }

    // --- the menu by keyboard

    void menuKeys_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("current"); // the current choice afterwards
        QTest::addColumn<ActionToolState>("state");
        QTest::addColumn<QString>("sent"); // the type key of the request, if any
        QTest::addColumn<int>("written");  // writes made
        const auto idle = ActionToolState::idle, options = ActionToolState::options, action = ActionToolState::action;
        QTest::newRow("opened: first row") << ""
                                           << "Redact PII" << options << "" << 0;
        QTest::newRow("down") << "Down"
                              << "Name B" << options << "" << 0;
        QTest::newRow("down twice, up") << "Down Down Up"
                                        << "Name B" << options << "" << 0;
        QTest::newRow("up wraps to close") << "Up"
                                           << "Close suggestions" << options << "" << 0;
        QTest::newRow("down wraps to first") << "Down Down Down Down"
                                             << "Redact PII" << options << "" << 0;
        QTest::newRow("tab, backtab") << "Tab Tab Backtab"
                                      << "Name B" << options << "" << 0;
        QTest::newRow("end, home") << "End Home"
                                   << "Redact PII" << options << "" << 0;
        QTest::newRow("left and right do not move a list") << "Right Left"
                                                           << "Redact PII" << options << "" << 0;
        QTest::newRow("return chooses") << "Return"
                                        << "Agree & Update" << action << "A" << 0;
        QTest::newRow("down, enter chooses") << "Down Enter"
                                             << "Agree & Update" << action << "B" << 0;
        QTest::newRow("space chooses") << "Down Down Space"
                                       << "Agree & Update" << action << "C" << 0;
        QTest::newRow("escape closes the list") << "Down Escape"
                                                << "" << idle << "" << 0;
        QTest::newRow("end, return: close") << "End Return"
                                            << "" << idle << "" << 0;
        QTest::newRow("return, return accepts") << "Return Return"
                                                << "" << idle << "A" << 1;
        QTest::newRow("right, return keeps") << "Return Right Return"
                                             << "" << idle << "A" << 0;
        QTest::newRow("tab wraps in the result") << "Return Tab Tab"
                                                 << "Agree & Update" << action << "A" << 0;
        QTest::newRow("escape keeps the original") << "Return Escape"
                                                   << "" << idle << "A" << 0;
    }

    void menuKeys()
    {
        QFETCH(QString, script);
        QFETCH(QString, current);
        QFETCH(ActionToolState, state);
        QFETCH(QString, sent);
        QFETCH(int, written);
        ListedMenu m;
        // Idle, the button takes Return as a click; the list opens on its first row.
        m.keys(QStringLiteral("Return"));
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::options);
        m.keys(script);
        QCOMPARE(m.current(), current);
        QCOMPARE(m.menu->model.actionToolState(), state);
        QCOMPARE(m.menu->suggestions->calls.isEmpty() ? QString() : m.menu->suggestions->calls.last().type, sent);
        QCOMPARE(m.menu->injection->calls.size(), written);
        if (!sent.isEmpty())
            QCOMPARE(m.menu->suggestions->calls.size(), 1);
    }

    void mouseOpenedListHasNoCurrentRowUntilAKey()
    {
        ListedMenu m;
        m.view->openOptions();
        m.menu->settle();
        QVERIFY(!m.view->currentChoice());
        QVERIFY(!m.view->choiceRing());
        m.keys(QStringLiteral("Down"));
        QCOMPARE(m.current(), QStringLiteral("Redact PII"));
        // Keys the menu does not use are not taken.
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QVERIFY(!m.view->handleKey(other.keyCombination()));
    }

    void currentChoiceIsDrawn()
    {
        ListedMenu m;
        m.view->openFromKeyboard();
        m.menu->settle();
        m.keys(QStringLiteral("Down"));
        auto *row = qobject_cast<HoverHighlightButton *>(m.view->currentChoice());
        QVERIFY(row);
        QVERIFY(row->isCurrent());
        QVERIFY(!m.view->suggestionRows().first()->isCurrent());
        QWidget *ring = m.view->choiceRing();
        QVERIFY(ring);
        QCOMPARE(ring->geometry(), QRect(row->mapTo(m.view.get(), QPoint(0, 0)), row->size()));
        // The outline shows in the face's picture, on the row's left edge.
        m.view->resize(m.view->measuredSize());
        const QImage picture = m.view->grab().toImage();
        const QPoint edge = ring->geometry().topLeft() + QPoint(1, ring->height() / 2);
        const QColor drawn = picture.pixelColor(edge * picture.devicePixelRatio());
        QVERIFY2(drawn.blue() > 200 && drawn.red() < 100, qPrintable(drawn.name()));
        // The fill of the current row stays whatever the pointer does.
        row->setHovered(false);
        QVERIFY(row->isCurrent());
    }

    // --- cancelling a request that does not come back

    void escapeOrAClickCancelsAFrozenRequest_data()
    {
        QTest::addColumn<bool>("byClick");
        QTest::newRow("escape") << false;
        QTest::newRow("click on the dots") << true;
    }

    void escapeOrAClickCancelsAFrozenRequest()
    {
        QFETCH(bool, byClick);
        ListedMenu m;
        LogCapture logs;
        m.menu->suggestions->delay = 60s; // the backend answers only at its time-out
        m.keys(QStringLiteral("Return"));
        QTest::keyClick(m.view.get(), Qt::Key_Return);
        drainEvents();
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::loading);
        QVERIFY(m.view->isProcessing());
        m.menu->events.names.clear();
        m.menu->events.payloads.clear();
        if (byClick)
            QTest::mouseClick(m.view->loadingFace(), Qt::LeftButton);
        else
            QTest::keyClick(m.view.get(), Qt::Key_Escape);
        drainEvents(); // no virtual time passes
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::idle);
        QVERIFY(!m.view->isProcessing());
        QVERIFY(logs.contains(QStringLiteral("LLM processing was cancelled")));
        QVERIFY(m.menu->events.names.contains("suggestion_processing_failed"));
        QCOMPARE(m.menu->events.payloadOf("suggestion_processing_failed").value("error").toString(),
                 QStringLiteral("cancelled"));
        QVERIFY(m.menu->events.names.contains("action_menu_closed"));
        // The late answer changes nothing.
        m.menu->settle();
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::idle);
        QVERIFY(!m.menu->events.names.contains("suggestion_processing_completed"));
        // The menu is usable again at once.
        m.menu->suggestions->delay = 0ms;
        m.keys(QStringLiteral("Return Down Return"));
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::action);
        QCOMPARE(m.menu->suggestions->calls.last().type, QStringLiteral("B"));
    }

    // --- a double click on the button

    void doubleClickOnTheButtonOpensOnly_data()
    {
        QTest::addColumn<bool>("pressToo");    // the second press comes as a press and a double click
        QTest::addColumn<quint64>("secondAt"); // ms after the first press
        QTest::addColumn<bool>("chosen");
        const quint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QTest::newRow("press and double click") << true << quint64(150) << false;
        QTest::newRow("double click only") << false << quint64(150) << false;
        QTest::newRow("at the interval's end") << true << interval << false;
        QTest::newRow("a later click chooses") << true << interval + 1 << true;
    }

    void doubleClickOnTheButtonOpensOnly()
    {
        QFETCH(bool, pressToo);
        QFETCH(quint64, secondAt);
        QFETCH(bool, chosen);
        ListedMenu m;
        const quint64 first = 100000;
        sendMouse(m.view->idleButton(), QEvent::MouseButtonPress, first);
        sendMouse(m.view->idleButton(), QEvent::MouseButtonRelease, first + 40);
        m.menu->settle();
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::options);
        // The list now lies under the pointer: the rest of the double click lands on a row.
        HoverHighlightButton *row = m.view->suggestionRows().first();
        m.view->resize(m.view->measuredSize());
        if (pressToo)
            sendMouse(row, QEvent::MouseButtonPress, first + secondAt);
        sendMouse(row, QEvent::MouseButtonDblClick, first + secondAt);
        sendMouse(row, QEvent::MouseButtonRelease, first + secondAt + 40);
        m.menu->settle();
        QCOMPARE(m.menu->suggestions->calls.size(), chosen ? 1 : 0);
        QCOMPARE(m.menu->model.actionToolState(), chosen ? ActionToolState::action : ActionToolState::options);
    }

    // --- an empty answer

    void emptyAnswerCannotBeAccepted_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("empty");
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("spaces") << QStringLiteral("   ") << true;
        QTest::newRow("line breaks and tabs") << QStringLiteral("\n\t\n") << true;
        QTest::newRow("one letter") << QStringLiteral("x") << false;
    }

    void emptyAnswerCannotBeAccepted()
    {
        QFETCH(QString, answer);
        QFETCH(bool, empty);
        ListedMenu m;
        m.menu->suggestions->answer = answer;
        m.keys(QStringLiteral("Return Return"));
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::action);
        QCOMPARE(m.view->agreeButton()->isEnabled(), !empty);
        QCOMPARE(m.view->answerNoticeLabel()->isVisibleTo(m.view.get()), empty);
        if (empty) {
            QCOMPARE(m.view->answerNoticeLabel()->text(), ActionMenuState::emptyAnswerText());
            QCOMPARE(m.view->answerNoticeLabel()->textFormat(), Qt::PlainText);
            QCOMPARE(m.current(), QStringLiteral("Keep Original"));
        }
        // Accepting by any road writes nothing of an empty answer.
        m.view->state().applySuggestion();
        m.menu->settle();
        QCOMPARE(m.menu->injection->calls.size(), empty ? 0 : 1);
        QCOMPARE(m.menu->model.actionToolState(), empty ? ActionToolState::action : ActionToolState::idle);
    }

    // --- screen readers

    void screenReaderNames()
    {
        ListedMenu m;
        m.view->openFromKeyboard();
        m.menu->settle();
        QCOMPARE(m.view->suggestionRows().first()->accessibleName(), QStringLiteral("Redact PII"));
        QCOMPARE(m.view->suggestionRows().first()->accessibleDescription(),
                 QStringLiteral("Description of A (the selected text in Mousepad)"));
        QCOMPARE(m.view->closeSuggestionsButton()->accessibleDescription(),
                 QStringLiteral("Close the list, leaving the selected text in Mousepad as it is"));
        QCOMPARE(m.view->agreeButton()->accessibleDescription(),
                 QStringLiteral("Replace the selected text in Mousepad with the suggestion"));
        QCOMPARE(m.view->keepButton()->accessibleDescription(),
                 QStringLiteral("Leave the selected text in Mousepad as it is"));
        QCOMPARE(m.view->loadingFace()->accessibleDescription(), QStringLiteral("Click or press Escape to cancel"));
    }

    void parkedButtonIsNotListed()
    {
        Menu m;
        ActionView view(m.model, {}, m.services());
        view.show();
        // Nothing selected: the button is parked, drawn nowhere and not there for screen readers.
        QVERIFY(!view.idleButton()->isVisibleTo(&view));
        QVERIFY(QAccessible::queryAccessibleInterface(view.idleButton())->state().invisible);
        m.model.setElementInfo(element());
        QVERIFY(view.idleButton()->isVisibleTo(&view));
        m.model.setElementInfo(std::nullopt);
        QVERIFY(!view.idleButton()->isVisibleTo(&view));
        QCOMPARE(view.measuredSize(), QSize(50, 50));
    }

    void hoverHighlightIsPerRow()
    {
        auto *labelA = new QLabel(QStringLiteral("A"));
        auto *labelB = new QLabel(QStringLiteral("B"));
        HoverHighlightButton a(labelA), b(labelB);
        QCOMPARE(a.sizeHint(), labelA->sizeHint() + QSize(20, 12));
        QCOMPARE(a.fillLevel(), 0.0);
        a.setHovered(true);
        QTRY_COMPARE(a.fillLevel(), 1.0);
        QCOMPARE(b.fillLevel(), 0.0);
        QVERIFY(!b.isHovered());
        a.resize(a.sizeHint());
        const QImage img = a.grab().toImage();
        QCOMPARE(qAlpha(img.pixel(a.width() / 2, 2)), qRound(255 * 0.08));
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0); // the rounded corner
        a.setHovered(false);
        QTRY_COMPARE(a.fillLevel(), 0.0);
    }
};

QTEST_MAIN(ActionTest)
#include "tst_action.moc"
