// The action menu's logic, offscreen: open/close bookkeeping, the request with every outcome,
// accepting and keeping, and stale answers.
#include "ActionMenuFixture.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "ui/floating/ActionMenuState.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"

#include <QAccessible>
#include <QApplication>
#include <QStyleHints>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QSignalSpy>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

// The tests drive ActionMenuState directly, and through an ActionView where the widgets matter.
// The usual course is to set delays and failures on the fakes, choose a type, settle, and then
// compare the overlay's state, the event names in order and what the fakes were asked. State is
// built afresh in each test body; the keychain backend is what they share.
class ActionTest : public QObject {
    Q_OBJECT
private slots:
    // Put in before any test runs, because the tests with a real store generate their encryption
    // key through the shared KeychainStore.
    void initTestCase() { KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>()); }

    // --- open and close bookkeeping

    void tapOpensTheMenuOnce()
    {
        Menu m;
        m.state->openOptions();
        // Opening takes effect in two steps: the busy flag is set within the call, while the state
        // is still idle until the pending work has run. Both halves are checked, so the order of
        // these lines and settle() matters.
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

    // Pauses, resumes and events depend on crossing the edge of idle. Leaving idle pauses once and
    // tracks an opening whichever state comes next, entering idle resumes once and tracks a
    // closing, and a move between two open states does neither.
    void stateChanges_data()
    {
        QTest::addColumn<ActionToolState>("from");
        QTest::addColumn<ActionToolState>("to");
        // This and the next two columns hold what the one step adds, not totals since the menu was
        // built.
        QTest::addColumn<int>("pauses");
        QTest::addColumn<int>("resumes");
        QTest::addColumn<QStringList>("events");
        // False means that the error is not looked at after the step, not that it must still be
        // there.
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
        // Set after the answer has arrived, so the request succeeds and just the write fails. That
        // leaves the menu in the action state with an error, the starting point for each row.
        m.injection->failure = FakeInjection::Failure::accessibility;
        m.state->applySuggestion();
        m.settle();
        QVERIFY(m.state->injectionError());
        m.model.setActionToolState(from);
        m.settle();
        // The baseline is taken after the move to the starting state, which may itself close the
        // menu. For "idle -> options" one pause, one resume and seven events are already on
        // record; the step makes the pauses two, so the difference is one, and mid(7) leaves just
        // "action_menu_opened".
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
        // Opening must drop an error left from the last use, or the new menu would start with an
        // old message.
        if (errorCleared)
            QVERIFY(!m.state->injectionError());
    }

    void disappearingResumesButKeepsTheState()
    {
        Menu m;
        m.open();
        m.state->disappear();
        // Compared before settle(), so the resume has to happen inside disappear() itself and not
        // on a later turn.
        QCOMPARE(m.resumes, 1);
        QVERIFY(!m.state->isProcessing());
        QCOMPARE(m.model.actionToolState(), ActionToolState::options);
        m.settle();
        QCOMPARE(m.events.names, QStringList{"action_menu_opened"});
        m.model.setActionToolState(ActionToolState::idle);
        m.settle();
        // The state was left at options, so setting idle is still a real change and resumes again.
        // One pause can thus be followed by two resumes, and whoever handles the resume hook must
        // bear that.
        QCOMPARE(m.resumes, 2);
        QCOMPARE(m.events.names.last(), QStringLiteral("action_menu_closed"));
    }

    // --- the list

    void enabledTypesInSortOrder()
    {
        // Given out of order, with a disabled type whose sort order would put it first. B and B2
        // share order 2 and are expected in the order they were given.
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
        // The order of these locals matters: they are destroyed in reverse, so the menu goes
        // before the store it points to, and the store before the folder with its file.
        QTemporaryDir dir;
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        PersistenceManagerImpl store(dir.filePath(QStringLiteral("types.sqlite")));
        awaitTask(store.saveAll(QList<SuggestionType>{type("C", 3), type("OFF", 0, false), type("A", 1)}));
        Menu m(&store);
        // Attached before appear(), so the signal is counted even if it is sent early.
        QSignalSpy appeared(m.state.get(), &ActionMenuState::appearanceFinished);
        m.state->appear();
        m.settle();
        QCOMPARE(appeared.count(), 1);
        const auto list = m.state->enabledSuggestionTypes();
        // Three types were saved and one is disabled. They were saved with C ahead of A, so
        // finding A first shows that the list is sorted.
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
        // The whole list is compared, so a second line under this category would fail the test as
        // surely as a missing one.
        QCOMPARE(log.linesOf(QStringLiteral("ActionView")), QStringList{"Failed loading user preferences"});
        QVERIFY(!m.state->currentUserPreferences());
    }

    // --- the road and its failures, with the events in their order

    void flows_data()
    {
        // Which read of the profile fails, counted from 1; 0 lets both succeed. A request reads
        // the profile twice before the text is sent.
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
        // A failed request closes the menu by itself, so the closing event belongs to this
        // sequence though the test does nothing to cause it.
        const QStringList failed = opened + QStringList{"suggestion_processing_failed", "action_menu_closed"};
        using F = FakeInjection::Failure;
        // The acceptance is tracked after the write has succeeded, and the closing comes last.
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
        // Whichever of the two reads fails, the request ends before the analysis, hence no
        // analyses in this row and the next.
        QTest::newRow("first profile read fails")
            << 1 << false << int(F::none) << "" << failed << ActionToolState::idle << QString() << 0 << 0;
        QTest::newRow("second profile read fails")
            << 2 << false << int(F::none) << "" << failed << ActionToolState::idle << QString() << 0 << 0;
        // The call counts as one analysis although it fails, because it did reach the service.
        QTest::newRow("analysis fails") << 0 << true << int(F::none) << "" << failed << ActionToolState::idle
                                        << QString() << 1 << 0;
        // A failed write leaves the menu open on the answer with a message, so the user can try
        // again or keep the original. There is no closing event, and the attempt still counts as
        // one write.
        QTest::newRow("field gone") << 0 << false << int(F::accessibility) << "accept"
                                    << answered + QStringList{"text_injection_started", "text_injection_failed"}
                                    << ActionToolState::action << "UI element is invalid or no longer exists" << 1 << 1;
        // An error that is not an accessibility error is shown with a general message, not with
        // its own text.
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
        // Keeps the request under way after choose() returns, so the loading state and the busy
        // flag can be seen before settle() lets time run.
        m.profiles->delay = 10ms;
        m.profiles->failAt = profileFailAt;
        m.suggestions->failAnalysis = analysisFails;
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
            // The busy flag must drop after failures as well as answers, or the menu would take no
            // further choice.
            QVERIFY(!m.state->isProcessing());
            if (finish == QLatin1String("accept"))
                m.state->applySuggestion();
            else if (finish == QLatin1String("keep"))
                m.state->keepOriginal();
        }
        m.settle();
        // The full sequence is compared, so an extra, missing or reordered event fails the row.
        QCOMPARE(m.events.names, events);
        QCOMPARE(m.model.actionToolState(), finalState);
        QCOMPARE(m.state->injectionError().value_or(QString()), error);
        QCOMPARE(m.suggestions->analyses.size(), analyses);
        QCOMPARE(m.injection->calls.size(), writes);
        // Monitoring is paused exactly while the menu is open.
        QCOMPARE(m.pauses, 1);
        // An equality of two conditions: a menu that ended idle must have resumed, and one still
        // open on a failed write must not have.
        QCOMPARE(m.resumes > 0, finalState == ActionToolState::idle);
        if (writes) {
            QCOMPARE(m.injection->calls.first().text, QStringLiteral("REWRITE(SIMPLIFY:brave)"));
            QVERIFY(m.injection->calls.first().target == element());
        }
        // Picks the rows whose decision went through. "keep" writes nothing and "accept" passes
        // when its write succeeds; the two failed writes are left out because they track no
        // acceptance and so have no payload to read.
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
        // Two reads of 300 ms and an analysis of 400 ms run one after another, 1000 ms of virtual
        // time, which is the 1.0 seconds expected in the completed event.
        m.profiles->delay = 300ms;
        m.suggestions->analysisDelay = 400ms;
        m.choose(element(QStringLiteral("commence now")), QStringLiteral("SIMPLIFY"));
        m.settle();
        QCOMPARE(m.suggestions->analyses.size(), 1);
        const AnalysisCall call = m.suggestions->analyses.first();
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
        // A missing element is noticed before the first read of the profile, so nothing is asked
        // of any service. The menu still returns to idle and the failure is tracked with its own
        // reason.
        QCOMPARE(m.profiles->reads, 0);
        QVERIFY(m.suggestions->analyses.isEmpty());
        QCOMPARE(m.model.actionToolState(), ActionToolState::idle);
        QVERIFY(!m.state->isProcessing());
        QCOMPARE(m.events.payloadOf("suggestion_processing_failed").value("error").toString(),
                 QStringLiteral("no_element_info"));
    }

    void secondChoiceWhileProcessingIsIgnored()
    {
        Menu m;
        m.suggestions->analysisDelay = 500ms;
        m.choose();
        const qsizetype events = m.events.names.size();
        // Comes while the first request waits on its 500 ms analysis. It is dropped without a
        // trace: the first type's analysis stays the single one, and no second selection is
        // tracked.
        m.state->requestSuggestion(type("FIX_GRAMMAR", 2));
        m.settle();
        QCOMPARE(m.suggestions->analyses.size(), 1);
        QCOMPARE(m.suggestions->analyses.first().type, QStringLiteral("SIMPLIFY"));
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
        m.suggestions->failAnalysis = true;
        m.choose();
        m.settle();
        // The text is replaced when a new answer arrives, not when a request starts, so the second
        // request's failure leaves the first answer in place.
        QCOMPARE(m.state->actionText(), QStringLiteral("REWRITE(SIMPLIFY:brave)"));
        QCOMPARE(m.model.actionToolState(), ActionToolState::idle);
    }

    // --- a request no longer wanted is cancelled at once; its late answer is dropped

    void staleAnswers_data()
    {
        QTest::addColumn<QString>("meanwhile");
        // Makes the late answer an error in place of a text. The outcome must be the same, since a
        // request already cancelled must not report a second failure.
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
        m.suggestions->analysisDelay = 1000ms;
        m.suggestions->failAnalysis = analysisFails;
        m.choose();
        // Far enough for the analysis to have begun, as the look at the first analysis below
        // needs, and well short of its 1000 ms.
        m.sleeper.advance(100ms);
        drainEvents();
        if (meanwhile == QLatin1String("gone")) {
            // What the overlay window's content does when the selection disappears.
            m.model.setElementInfo(std::nullopt);
            m.model.setActionToolState(ActionToolState::idle);
        } else if (meanwhile == QLatin1String("text")) {
            m.model.setElementInfo(element(QStringLiteral("other words")));
        } else if (meanwhile == QLatin1String("frame")) {
            // The same words in another place: a change of the frame alone is enough to make the
            // request stale.
            m.model.setElementInfo(element(QStringLiteral("brave"), QRectF(10, 10, 60, 24)));
        } else if (meanwhile == QLatin1String("event")) {
            // What the program does with the monitor's word while passes are paused.
            m.model.noteTargetChanged();
        } else if (meanwhile == QLatin1String("closed")) {
            m.model.setActionToolState(ActionToolState::idle);
        } else {
            // The old request has to be cancelled by the closing first, since a choice made while
            // one is processing is ignored. The menu is then opened again and given a turn before
            // the new choice.
            m.model.setActionToolState(ActionToolState::idle);
            m.state->openOptions();
            drainEvents();
            // Applies to the second request, as the first is already waiting on its own delay. At
            // 5000 ms it is still under way when the first one's time runs out, so the two can be
            // told apart.
            m.suggestions->analysisDelay = 5000ms;
            m.state->requestSuggestion(type("FIX_GRAMMAR", 2));
            QCOMPARE(m.model.actionToolState(), ActionToolState::loading);
        }
        drainEvents();
        // The request's own exchange is ended, not only the wait for it.
        QVERIFY(m.suggestions->analyses.first().cancel.isCancelled());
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
        // Brings the time since the choice to 1100 ms, past the 1000 ms at which the first answer
        // would have come. State, text and events must stay as they were noted just before.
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
        // The answer names the second type, so it is not the first request's text arriving late.
        QCOMPARE(m.state->actionText(), QStringLiteral("REWRITE(FIX_GRAMMAR:brave)"));
        QCOMPARE(m.model.actionToolState(), ActionToolState::action);
    }

    void cancelledWhileTheProfileIsRead()
    {
        Menu m;
        m.profiles->delay = 500ms;
        m.choose();
        // Stops 100 ms into the first read of 500 ms, so the closing falls between asking for the
        // profile and getting it.
        m.sleeper.advance(100ms);
        drainEvents();
        m.model.setActionToolState(ActionToolState::idle);
        drainEvents();
        // Checked before the read has finished: the cancellation is reported without waiting for
        // it.
        QCOMPARE(m.events.payloadOf("suggestion_processing_failed").value("error").toString(),
                 QStringLiteral("cancelled"));
        m.settle();
        // The read that ran is let finish; nothing more is asked and nothing is sent.
        QCOMPARE(m.profiles->reads, 1);
        QVERIFY(m.suggestions->analyses.isEmpty());
        QCOMPARE(m.events.names.count("suggestion_processing_failed"), 1);
        QVERIFY(!m.events.names.contains("suggestion_processing_completed"));
    }

    void menuGoingAwayCancelsItsRequest()
    {
        // Built by hand and not with Menu, because the menu state must be destroyed in the middle
        // while the clock, the model and the recorder live on.
        FakeSleeper sleeper;
        OverlayStateModel model;
        auto suggestions = std::make_shared<FakeSuggestions>(sleeper);
        suggestions->analysisDelay = 1000ms;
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
        // Well past the analysis delay of 1000 ms, so an answer still waited for would have
        // arrived and touched the destroyed state.
        sleeper.advance(2000ms);
        drainEvents();
        // The request ends with its owner: nothing waits for the answer, nothing is tracked for it.
        QCOMPARE(suggestions->analyses.size(), 1);
        QVERIFY(!events.names.contains("suggestion_processing_completed"));
        // The model outlives the menu state and keeps its last value: destroying the state cancels
        // the request but does not set the model back to idle.
        QCOMPARE(model.actionToolState(), ActionToolState::loading);
    }

    // --- long texts: a selection beyond the bound is not sent, an answer beyond it not shown

    void overLongSelection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        // One visible character made of three emoji and two joiners. In UTF-16 that is 3 x 2 + 2 =
        // 8 units, so a text of them at the bound is eight times as long in code units and must
        // still be sent.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const qsizetype limit = ActionMenuState::maximumSelectionLength;
        QTest::newRow("at the bound") << QString(limit, QLatin1Char('w')) << true;
        QTest::newRow("one beyond") << QString(limit + 1, QLatin1Char('w')) << false;
        QTest::newRow("a megabyte") << QString(1 << 20, QLatin1Char('w')) << false;
        // Characters as the user sees them, not code units.
        QTest::newRow("emoji sequences at the bound") << family.repeated(limit) << true;
        // The line break is two code units but one character: limit - 1 letters and the pair make
        // limit + 1 units, yet exactly the bound when counted as characters.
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
        // The view has a menu state of its own, so from here on the test speaks to view.state()
        // and not to m.state. The two share the overlay model and the fakes.
        ActionView view(m.model, {}, m.services(&store));
        view.show();
        m.settle();
        view.state().openOptions();
        m.settle();
        QCOMPARE(view.suggestionRows().size(), 1);
        QLabel *notice = view.selectionNoticeLabel();
        // isVisibleTo() asks about the label's own setting within the view, and does not depend on
        // the window really being on a screen.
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
        // Goes straight to the state, past the disabled row. The bound must hold there too,
        // because the row is not the one way to start a request.
        view.state().requestSuggestion(type("SIMPLIFY", 1));
        m.settle();
        QCOMPARE(m.suggestions->analyses.size(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(m.suggestions->analyses.first().text, text);
            return;
        }
        QCOMPARE(m.model.actionToolState(), ActionToolState::options);
        // Refused before anything is tracked or read: no selection event, no failure event and no
        // profile read, and the menu stays on its list.
        QCOMPARE(m.events.names.mid(events), QStringList());
        QCOMPARE(m.profiles->reads, 0);
        // A shorter selection brings the rows back.
        m.model.setElementInfo(element(QStringLiteral("brave")));
        // Checked without a settle(): the new element is taken into account as soon as the model
        // changes.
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
        // Decides between the answer with its agree button and the notice in their place. Keeping
        // the original is offered either way.
        QFETCH(bool, shown);
        Menu m;
        m.suggestions->answer = answer;
        m.model.setElementInfo(element());
        ActionView view(m.model, {}, m.services());
        m.answerIn(view);
        // An answer that is too long still counts as an answer, so the menu leaves loading for
        // action and shows the notice there.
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
            // A lower bound, as the division rounds down: 10 characters in blocks of 4 would give
            // 2, though 3 blocks are needed. The loop below checks the other side, that no block
            // is longer than allowed.
            QVERIFY(shownText->blockCount() >= answer.size() / AnswerTextView::blockLength);
            for (QTextBlock b = shownText->begin(); b.isValid(); b = b.next())
                QVERIFY(b.text().size() <= AnswerTextView::blockLength);
            // The block breaks come out as newlines in the plain text. The answer consists of
            // letters alone, so removing them must give back exactly what was sent.
            QCOMPARE(shownText->toPlainText().remove(QLatin1Char('\n')), answer);
            // Its height stops at the bound: what is below scrolls.
            QCOMPARE(view.suggestedTextView()->height(), 150);
            return;
        }
        QCOMPARE(view.answerNoticeLabel()->text(), ActionMenuState::answerTooLongText());
        QVERIFY(view.answerNoticeLabel()->text().contains(QLocale().toString(ActionMenuState::maximumAnswerLength)));
        // Never laid out, and never written: only keeping the original is offered.
        QVERIFY(view.suggestedTextView()->document()->isEmpty());
        // Called on the state although the agree button is hidden, to show that the refusal does
        // not rest on the button.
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
        // Set once the answer is there, so it holds up the write and leaves time for further calls
        // during it.
        m.injection->delay = 500ms;
        m.state->applySuggestion();
        QVERIFY(m.state->isApplying());
        m.state->applySuggestion();
        // Keeping is refused as well while a write is under way, or the same suggestion could be
        // both written and tracked as rejected.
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
        // The name expected in the failure event. It follows the element present when agreeing:
        // with none it is "unknown", although the request itself was made in Mousepad.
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
        // Changed after the answer has arrived, so there is no request left to cancel and the menu
        // stays on the answer. The suggestion was made for "brave", and an element with other text
        // no longer matches it.
        m.model.setElementInfo(meanwhile == QLatin1String("none") ? std::nullopt
                                                                  : std::optional(element(QStringLiteral("else"))));
        m.state->applySuggestion();
        m.settle();
        QVERIFY(m.injection->calls.isEmpty());
        QCOMPARE(m.state->injectionError().value_or(QString()), QStringLiteral("Target field not found"));
        QCOMPARE(m.model.actionToolState(), ActionToolState::action);
        // The target is checked before the write is announced, so a failure is tracked here
        // without a start before it.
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
        // Picks the message: the text shown belongs to this code and differs from the one in the
        // "field gone" row.
        m.injection->code = AccessibilityError::failedToGetFocusedElement;
        m.state->applySuggestion();
        m.settle();
        QCOMPARE(*m.state->injectionError(), QStringLiteral("Failed to get focused element"));
        m.injection->failure = FakeInjection::Failure::none;
        m.injection->delay = 100ms;
        m.state->applySuggestion();
        // Looked at while the second write still has its 100 ms to run. The old message has to go
        // when the attempt starts, not when it succeeds.
        QVERIFY(!m.state->injectionError());
        m.settle();
        QCOMPARE(m.model.actionToolState(), ActionToolState::idle);
    }

    void logsCarryNoUserText()
    {
        LogCapture log;
        // Two runs under one capture, to reach both error paths: in the first the answer arrives
        // and the write fails, in the second the analysis itself fails.
        for (bool analysisFails : {false, true}) {
            Menu m;
            m.suggestions->failAnalysis = analysisFails;
            m.injection->failure = FakeInjection::Failure::other;
            m.choose(element(QStringLiteral("my private words")));
            m.settle();
            m.state->applySuggestion();
            m.settle();
        }
        const QStringList lines = log.linesOf(QStringLiteral("ActionView"));
        // The line names the kind of error and its status, which is enough to look into a failure
        // without quoting what the service sent.
        QVERIFY(lines.contains(QStringLiteral("Error processing LLM request: NetworkError, status 503")));
        QVERIFY(lines.contains(QStringLiteral("Unexpected error: Error")));
        // Goes through the lines of every category, not just the menu's own, since the selected
        // words could also slip out through another part.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QLatin1String("private")) && !line.contains(QLatin1String("body")),
                     qPrintable(line));
    }
};

// Creates the application object before the tests run, which the widgets of ActionView cannot do
// without.
QTEST_MAIN(ActionTest)
#include "tst_action.moc"
