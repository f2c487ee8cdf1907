// The action menu by keyboard and pointer, offscreen: the keys of each face, the current choice and
// its ring, cancelling a request that does not come back, a double click on the button, and an
// empty answer that cannot be accepted.
#include "ActionMenuFixture.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "support/LogCapture.h"
#include "ui/floating/ActionMenuState.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/kit/Palette.h"

#include <QAccessible>

#include <QApplication>
#include <QLabel>
#include <QStyleHints>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
// A press or release on the widget (at its centre, so it hits it) that the window system put
// at `global` on the screen.
void sendMouseAt(QWidget *widget, QEvent::Type type, quint64 timestamp, QPointF global)
{
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent event(type, at, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(widget, &event);
}

// One click on the menu's button at virtual time `at`, the work it starts run; where it was.
QPointF clickIdleButton(ListedMenu &m, quint64 at)
{
    QWidget *button = m.view->idleButton();
    const QPointF where = button->mapToGlobal(QRectF(button->rect()).center());
    sendMouseAt(button, QEvent::MouseButtonPress, at, where);
    sendMouseAt(button, QEvent::MouseButtonRelease, at + 40, where);
    m.menu->settle();
    return where;
}
} // namespace

class ActionKeysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>()); }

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
        // Held modifiers change nothing of what the menu's own keys do.
        QTest::newRow("shift+down, ctrl+down, alt+up") << "Shift+Down Ctrl+Down Alt+Up"
                                                       << "Name B" << options << "" << 0;
        QTest::newRow("ctrl+tab, ctrl+shift+tab") << "Ctrl+Tab Ctrl+Tab Ctrl+Shift+Tab"
                                                  << "Name B" << options << "" << 0;
        QTest::newRow("down, shift+end, alt+home") << "Down Shift+End Alt+Home"
                                                   << "Redact PII" << options << "" << 0;
        QTest::newRow("shift+return chooses") << "Shift+Return"
                                              << "Agree & Update" << action << "A" << 0;
        QTest::newRow("alt+escape closes the list") << "Down Alt+Escape"
                                                    << "" << idle << "" << 0;
        QTest::newRow("shift+return accepts") << "Return Shift+Return"
                                              << "" << idle << "A" << 1;
        QTest::newRow("ctrl+return accepts") << "Return Ctrl+Return"
                                             << "" << idle << "A" << 1;
        QTest::newRow("shift+ctrl+alt+enter accepts") << "Return Shift+Ctrl+Alt+Enter"
                                                      << "" << idle << "A" << 1;
        QTest::newRow("ctrl+right, shift+return keeps") << "Return Ctrl+Right Shift+Return"
                                                        << "" << idle << "A" << 0;
        QTest::newRow("shift+escape keeps the original") << "Return Shift+Escape"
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
        QCOMPARE(m.menu->suggestions->analyses.isEmpty() ? QString() : m.menu->suggestions->analyses.last().type, sent);
        QCOMPARE(m.menu->injection->calls.size(), written);
        if (!sent.isEmpty())
            QCOMPARE(m.menu->suggestions->analyses.size(), 1);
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

    // The ring's choice is the focused and selected one for screen readers, as it moves; the
    // others are neither. Pressing acts through the button, and the idle button names its key.
    void ringIsWhatScreenReadersFollow()
    {
        ListedMenu m;
        const auto state = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->state(); };
        const auto isFocused = [&](QWidget *w) { return state(w).focused && state(w).selected; };
        QCOMPARE(QAccessible::queryAccessibleInterface(m.view->idleButton())
                     ->actionInterface()
                     ->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                 QStringList{QKeySequence(ActionIdleButton::openShortcut()).toString(QKeySequence::NativeText)});
        m.keys(QStringLiteral("Return"));
        const QList<HoverHighlightButton *> rows = m.view->suggestionRows();
        QCOMPARE(rows.size(), 3);
        QVERIFY(isFocused(rows.at(0)));
        QVERIFY(!state(rows.at(1)).focused && !state(rows.at(1)).selected);
        m.keys(QStringLiteral("Down"));
        QVERIFY(!isFocused(rows.at(0)));
        QVERIFY(isFocused(rows.at(1)));
        m.keys(QStringLiteral("End"));
        QVERIFY(isFocused(m.view->closeSuggestionsButton()));
        QVERIFY(!isFocused(rows.at(1)));
        m.keys(QStringLiteral("Home Return"));
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::action);
        QVERIFY(isFocused(m.view->agreeButton()));
        QVERIFY(!isFocused(m.view->keepButton()));
        // A screen reader's press is the button's click.
        QAccessibleInterface *keep = QAccessible::queryAccessibleInterface(m.view->keepButton());
        QVERIFY(keep->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        keep->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        m.menu->settle();
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::idle);
        QCOMPARE(m.menu->injection->calls.size(), 0);
    }

    // --- cancelling a request that does not come back

    void escapeOrAClickCancelsAFrozenRequest_data()
    {
        QTest::addColumn<bool>("byClick");
        QTest::addColumn<bool>("shiftHeld"); // Escape with Shift held
        QTest::newRow("escape") << false << false;
        QTest::newRow("shift+escape") << false << true;
        QTest::newRow("click on the dots") << true << false;
    }

    void escapeOrAClickCancelsAFrozenRequest()
    {
        QFETCH(bool, byClick);
        QFETCH(bool, shiftHeld);
        ListedMenu m;
        LogCapture logs;
        m.menu->suggestions->analysisDelay = 60s; // the backend answers only at its time-out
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
            QTest::keyClick(m.view.get(), Qt::Key_Escape, shiftHeld ? Qt::ShiftModifier : Qt::NoModifier);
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
        m.menu->suggestions->analysisDelay = 0ms;
        m.keys(QStringLiteral("Return Down Return"));
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::action);
        QCOMPARE(m.menu->suggestions->analyses.last().type, QStringLiteral("B"));
    }

    // --- a double click on the button

    // The rest of a double click is close in time and in place; a quick click elsewhere (the
    // list lies under the pointer) is a choice.
    void doubleClickOnTheButtonOpensOnly_data()
    {
        QTest::addColumn<bool>("pressToo");    // the second press comes as a press and a double click
        QTest::addColumn<quint64>("secondAt"); // ms after the first press
        QTest::addColumn<int>("movedBy");      // pixels right and down of the first press
        QTest::addColumn<bool>("chosen");
        const quint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
        QTest::newRow("press and double click") << true << quint64(150) << 0 << false;
        QTest::newRow("double click only") << false << quint64(150) << 0 << false;
        QTest::newRow("at the interval's end") << true << interval << 0 << false;
        QTest::newRow("a later click chooses") << true << interval + 1 << 0 << true;
        QTest::newRow("within the distance") << true << quint64(100) << distance << false;
        QTest::newRow("a quick click beyond the distance chooses") << true << quint64(100) << distance + 1 << true;
        QTest::newRow("a quick click on a row elsewhere chooses") << true << quint64(100) << 60 << true;
    }

    void doubleClickOnTheButtonOpensOnly()
    {
        QFETCH(bool, pressToo);
        QFETCH(quint64, secondAt);
        QFETCH(int, movedBy);
        QFETCH(bool, chosen);
        ListedMenu m;
        const quint64 first = 100000;
        const QPointF where = clickIdleButton(m, first);
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::options);
        // The list now lies under the pointer: the next click lands on a row.
        HoverHighlightButton *row = m.view->suggestionRows().first();
        m.view->resize(m.view->measuredSize());
        const QPointF second = where + QPointF(movedBy, movedBy);
        if (pressToo)
            sendMouseAt(row, QEvent::MouseButtonPress, first + secondAt, second);
        if (movedBy == 0)
            sendMouseAt(row, QEvent::MouseButtonDblClick, first + secondAt, second);
        sendMouseAt(row, QEvent::MouseButtonRelease, first + secondAt + 40, second);
        m.menu->settle();
        QCOMPARE(m.menu->suggestions->analyses.size(), chosen ? 1 : 0);
        QCOMPARE(m.menu->model.actionToolState(), chosen ? ActionToolState::action : ActionToolState::options);
    }

    // The menu closed between two clicks on the button: the second is a click on a new menu, not
    // the rest of a double click on the one that went, also when it comes within the interval
    // and as Qt's double click alone (Qt sends no press of its own for a double click's second).
    void clickAfterTheMenuClosedOpensAgain_data()
    {
        QTest::addColumn<bool>("pressToo");
        QTest::newRow("double click only") << false;
        QTest::newRow("press and double click") << true;
    }

    void clickAfterTheMenuClosedOpensAgain()
    {
        QFETCH(bool, pressToo);
        ListedMenu m;
        const quint64 first = 100000;
        const QPointF where = clickIdleButton(m, first);
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::options);
        QTest::keyClick(m.view.get(), Qt::Key_Escape);
        m.menu->settle();
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::idle);
        const quint64 second = first + 150;
        if (pressToo)
            sendMouseAt(m.view->idleButton(), QEvent::MouseButtonPress, second, where);
        sendMouseAt(m.view->idleButton(), QEvent::MouseButtonDblClick, second, where);
        sendMouseAt(m.view->idleButton(), QEvent::MouseButtonRelease, second + 40, where);
        m.menu->settle();
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::options);
    }

    // A double click on a row asks once: its second click lands on the spinner that replaced the
    // list, and neither its press nor its release cancels the request; a later click does.
    void doubleClickOnARowAsksOnce_data()
    {
        QTest::addColumn<bool>("pressToo"); // the second press comes as a press and a double click
        QTest::addColumn<quint64>("secondAt");
        QTest::addColumn<bool>("cancelled");
        const quint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QTest::newRow("press and double click") << true << quint64(150) << false;
        QTest::newRow("double click only") << false << quint64(150) << false;
        QTest::newRow("a later click cancels") << true << interval + 1 << true;
    }

    void doubleClickOnARowAsksOnce()
    {
        QFETCH(bool, pressToo);
        QFETCH(quint64, secondAt);
        QFETCH(bool, cancelled);
        ListedMenu m;
        m.menu->suggestions->analysisDelay = 60s; // the answer does not come meanwhile
        m.view->openOptions();
        m.menu->settle();
        m.view->resize(m.view->measuredSize());
        HoverHighlightButton *row = m.view->suggestionRows().first();
        const QPointF where = row->mapToGlobal(QRectF(row->rect()).center());
        const quint64 first = 200000;
        sendMouseAt(row, QEvent::MouseButtonPress, first, where);
        sendMouseAt(row, QEvent::MouseButtonRelease, first + 40, where);
        drainEvents();
        QCOMPARE(m.menu->model.actionToolState(), ActionToolState::loading);
        QWidget *spinner = m.view->loadingFace();
        if (pressToo)
            sendMouseAt(spinner, QEvent::MouseButtonPress, first + secondAt, where);
        if (!cancelled)
            sendMouseAt(spinner, QEvent::MouseButtonDblClick, first + secondAt, where);
        sendMouseAt(spinner, QEvent::MouseButtonRelease, first + secondAt + 40, where);
        drainEvents();
        QCOMPARE(m.menu->suggestions->calls.size(), 1);
        QCOMPARE(m.menu->model.actionToolState(), cancelled ? ActionToolState::idle : ActionToolState::loading);
        // The rest of a double click that landed outside the smaller window, as the window
        // system tells it.
        if (!cancelled) {
            QVERIFY(m.view->isRestOfAClick(first + 150, where + QPointF(2, 2)));
            QVERIFY(!m.view->isRestOfAClick(first + 150, where + QPointF(40, 0)));
        }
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
        // Disabled, it looks so: its green plate is paled by the white behind it.
        m.view->resize(m.view->measuredSize());
        const QImage picture = m.view->grab().toImage();
        QAbstractButton *agree = m.view->agreeButton();
        // In the plate's top padding, clear of the ring and the label.
        const QPoint plate = agree->mapTo(m.view.get(), QPoint(agree->width() / 2, 4));
        const QColor drawn = picture.pixelColor(plate * picture.devicePixelRatio());
        const QColor green = kit::palette::systemGreen();
        QVERIFY2((drawn == green) == !empty, qPrintable(drawn.name() + QLatin1Char(' ') + green.name()));
        if (empty)
            QVERIFY2(drawn.lightness() > green.lightness() + 40, qPrintable(drawn.name()));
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
};

QTEST_MAIN(ActionKeysTest)
#include "tst_actionkeys.moc"
