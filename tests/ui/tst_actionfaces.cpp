// The action menu's faces and names, offscreen: the sizes of each face, the suggested text laid
// out in pieces, the rows, the names screen readers read, and the rows' hover highlight.
#include "ActionMenuFixture.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "ui/floating/ActionMenuState.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"
#include "support/LogCapture.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Style.h"
#include "ui/kit/Spinner.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QSignalSpy>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

class ActionFacesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>()); }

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

    // A request running: a small indeterminate spinner turning in the middle of a white
    // 60 x 60 face.
    void loadingFaceIsASpinner()
    {
        Menu m;
        m.model.setElementInfo(element());
        ActionView view(m.model, {}, m.services());
        view.show();
        m.model.setActionToolState(ActionToolState::loading);
        view.resize(view.measuredSize());
        QWidget *face = view.loadingFace();
        QVERIFY(face->isVisibleTo(&view));
        QCOMPARE(face->size(), QSize(ActionView::loadingSize, ActionView::loadingSize));
        const auto spinners = face->findChildren<kit::Spinner *>();
        QCOMPARE(spinners.size(), 1);
        kit::Spinner *spinner = spinners.first();
        QCOMPARE(spinner->size(), QSize(ActionView::loadingIndicatorSize, ActionView::loadingIndicatorSize));
        QCOMPARE(spinner->geometry().center(), face->rect().center());
        const int phase = spinner->phase();
        QTRY_VERIFY(spinner->phase() != phase);
        // Drawn: white at the corners' inside, the spokes' grey in the middle ring, nothing else.
        const QImage picture = view.grab().toImage();
        const qreal dpr = picture.devicePixelRatio();
        QCOMPARE(picture.pixelColor(QPoint(10, 10) * dpr), QColor(Qt::white));
        bool spokes = false;
        for (int x = 22; x < 38 && !spokes; ++x)
            for (int y = 22; y < 38 && !spokes; ++y)
                spokes = picture.pixelColor(QPoint(x, y) * dpr).lightness() < 200;
        QVERIFY(spokes);
    }

    void resultPanelGrowsWithTheTextUpToItsLimit()
    {
        int buttons = 0; // the height the two buttons take, one under the other
        auto heightFor = [&buttons](const QString &text, bool withError) {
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
            buttons =
                view.agreeButton()->sizeHint().height() + kit::defaultSpacing + view.keepButton()->sizeHint().height();
            return size.height();
        };
        const int oneLine = heightFor(QStringLiteral("short"), false);
        const int withError = heightFor(QStringLiteral("short"), true);
        const int longText = heightFor(QString(QStringLiteral("a long sentence that wraps ")).repeated(60), false);
        QVERIFY2(oneLine < 120, qPrintable(QString::number(oneLine)));
        QVERIFY(withError > oneLine);
        // Text beyond 150 scrolls: the panel is 150 + padding + buttons, never more.
        QVERIFY2(longText > oneLine && longText <= 150 + 24 + 8 + buttons,
                 qPrintable(QStringLiteral("%1 > 150 + 24 + 8 + %2").arg(longText).arg(buttons)));
    }

    // Each answer button shows its whole label with the kit's padding around it, inside the
    // panel's padding, beside or under the other but never over it: squeezed into one row of
    // the 250-pixel panel, "Agree & Update" touched its plate's edges.
    void answerButtonsKeepTheirPadding()
    {
        Menu m;
        m.model.setElementInfo(element());
        ActionView view(m.model, {}, m.services());
        view.show();
        m.answerIn(view);
        view.resize(view.measuredSize());
        QCoreApplication::processEvents();
        QRect previous;
        for (QAbstractButton *button : {view.agreeButton(), view.keepButton()}) {
            QVERIFY(button->isVisibleTo(&view));
            const QSize plate =
                kit::plateSize(QFontMetricsF(button->font()).size(Qt::TextSingleLine, button->text())).toSize();
            const QRect at = button->geometry();
            const QString where = QStringLiteral("%1: %2 x %3 for %4 x %5")
                                      .arg(button->text())
                                      .arg(at.width())
                                      .arg(at.height())
                                      .arg(plate.width())
                                      .arg(plate.height());
            QVERIFY2(at.width() >= plate.width() && at.height() >= plate.height(), qPrintable(where));
            const QRect inside = button->parentWidget()->rect().marginsRemoved(
                QMargins(ActionView::resultPadding, ActionView::resultPadding, ActionView::resultPadding,
                         ActionView::resultPadding));
            QVERIFY2(inside.contains(at), qPrintable(where));
            QVERIFY2(!at.intersects(previous), qPrintable(where));
            previous = at;
        }
        QCOMPARE(view.measuredSize().width(), ActionView::resultWidth);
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
        m.suggestions->analysisDelay = 500ms;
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

    // The list is read once the store can be read (signed in, the keychain's key loaded), and
    // not before: nothing is opened without the key, so no line says a decryption failed and
    // no blank row is made; then the types come with their names, and the preferences load.
    void typesReadOnlyOnceTheKeyIsLoaded()
    {
        QTemporaryDir dir;
        awaitTask(KeychainStore::shared().generateEncryptionKey());
        PersistenceManagerImpl store(dir.filePath(QStringLiteral("late.sqlite")));
        const QList<SuggestionType> types{type("A", 1), type("B", 2)};
        awaitTask(store.saveAll(types));
        // At start the keychain has not answered yet: no key in memory.
        awaitTask(KeychainStore::shared().deleteEncryptionKey());
        LogCapture log;
        Menu m;
        m.model.setElementInfo(element());
        ActionMenuServices services = m.services(&store);
        services.storeReadable = false;
        ActionView view(m.model, {}, services);
        view.show();
        m.settle();
        view.openOptions();
        m.settle();
        QVERIFY(view.suggestionRows().isEmpty());
        QVERIFY(view.emptyListLabel()->isVisibleTo(&view));
        QCOMPARE(m.preferences->loads, 0);
        QVERIFY2(!log.contains(QStringLiteral("Decryption failed")), qPrintable(log.lines().join(QLatin1Char('\n'))));

        // Signed in: the key is there (a sign-in makes a new one and stores the types again).
        awaitTask(KeychainStore::shared().generateEncryptionKey());
        awaitTask(store.clearAll());
        awaitTask(store.saveAll(types));
        view.state().setStoreReadable(true);
        m.settle();
        QCOMPARE(view.suggestionRows().size(), 2);
        QCOMPARE(view.suggestionRows().first()->accessibleName(), QStringLiteral("Name A"));
        QCOMPARE(m.preferences->loads, 1);
        QVERIFY(!log.contains(QStringLiteral("Decryption failed")));

        // Signed out: the list empties.
        view.state().setStoreReadable(false);
        m.settle();
        QVERIFY(view.suggestionRows().isEmpty());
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

    // A disabled row (a request under way) shows no hover for the pointer, which it would not
    // take, whether the pointer came before or after it was disabled; the keyboard's current
    // row stays shown.
    void disabledRowShowsNoHover()
    {
        HoverHighlightButton row(new QLabel(QStringLiteral("A")));
        row.resize(row.sizeHint());
        const auto fill = [&] { return qAlpha(row.grab().toImage().pixel(row.width() / 2, 2)); };
        row.setEnabled(false);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&row, &enter);
        QVERIFY(!row.isHovered()); // no fade towards the fill begins
        QCOMPARE(fill(), 0);
        row.setEnabled(true);
        QCoreApplication::sendEvent(&row, &enter);
        QTRY_COMPARE(row.fillLevel(), 1.0);
        row.setEnabled(false);
        QCOMPARE(fill(), 0);
        row.setCurrent(true);
        QVERIFY(fill() > 0);
    }
};

QTEST_MAIN(ActionFacesTest)
#include "tst_actionfaces.moc"
