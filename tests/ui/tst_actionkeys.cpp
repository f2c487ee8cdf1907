// The action menu by keyboard and pointer, offscreen: the keys of each face, the current choice and
// its ring, cancelling a request that does not come back, a double click on the button, and an
// empty answer that cannot be accepted.
#include "ActionMenuFixture.h"
#include "core/Keychain.h"
#include "support/LogCapture.h"
#include "ui/floating/ActionMenuState.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"

#include <QApplication>
#include <QLabel>
#include <QStyleHints>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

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
};

QTEST_MAIN(ActionKeysTest)
#include "tst_actionkeys.moc"
