// What a keyboard user and a screen reader meet: the focus drawn on every control that takes
// it, the history walked by Down past the pages read so far, the focus kept through a reset,
// the disabled look, the light look through a change of the desktop's theme, texts aligned to
// their direction and accessible names without stray separators.
#include "DashboardFakes.h"
#include "support/FakeProfiles.h"
#include "support/FakeSuggestions.h"
#include "ui/dashboard/DashboardSidebarView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/DisplayComponents.h"
#include "ui/dashboard/SideBarContainerView.h"
#include "ui/dashboard/UserInfoView.h"
#include "ui/pages/ProgramSettingsView.h"
#include "ui/pages/SuggestionCardLayout.h"
#include "ui/pages/SuggestionHistoryModel.h"
#include "ui/pages/SuggestionsPageModel.h"
#include "ui/pages/SuggestionsView.h"
#include "ui/env/ViewEnvironment.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"
#include "ui/kit/WindowLook.h"
#include "ui/templates/SuggestionTypeEditorView.h"
#include "ui/templates/SuggestionTypeListState.h"
#include "ui/templates/SuggestionTypeListView.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

using namespace qw;
using namespace qw::test;

namespace {
// Compares colours exactly, with no tolerance. Images of unequal size count as different in every
// pixel of the first, so the loop below never reads past the edge of the second.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    // The comparison binds tighter than the addition, so each mismatch adds 1 and each match 0.
    return n;
}

// Gives the target the focus as the Tab key would and reports whether it arrived. The window is
// activated first because hasFocus() holds only in an active window. Activation can take a few
// turns of the event loop, hence the wait; it gives up after a timeout with false, so callers wrap
// it in QVERIFY.
bool focusIn(QWidget *window, QWidget *target)
{
    QApplication::setActiveWindow(window);
    target->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([&] { return target->hasFocus(); });
}

// Where the dark ink of a painted text lies across the image: the mean x of its pixels.
qreal inkCentre(const QImage &image)
{
    // Only pixels with a grey level under 128 count as ink, each with equal weight. Ink at x = 2,
    // 4 and 6 gives 4. An image without ink gives -1, which no real column can be, so callers must
    // rule it out before comparing.
    qreal sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                sum += x;
                ++count;
            }
    return count ? sum / count : -1;
}

// A label's ink against its card: the darkest pixel's grey level inside the label.
int darkestGrey(const QImage &image)
{
    // Starts from white, so an empty image gives 255. Taking the minimum lets one solid stroke
    // pixel decide, however many paler antialiased edge pixels surround it.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
    return darkest;
}
} // namespace

// Each private slot is a test that QTest runs by itself; a slot ending in _data fills the rows
// with which its namesake is then run, once per row.
class FocusTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so every widget below is built under the application's own
    // look.
    void initTestCase() { kit::applyApplicationLook(); }

    // A control with the keyboard focus looks different from the same control without it.
    void focusIsDrawn_data()
    {
        // The strings must match those compared in focusIsDrawn(). "styled button" is matched by
        // none of the branches there and takes the final else, as a misspelt name would too.
        QTest::addColumn<QString>("control");
        QTest::newRow("sidebar page button") << "page button";
        QTest::newRow("user badge") << "user badge";
        QTest::newRow("switch") << "switch";
        QTest::newRow("styled button") << "styled button";
        QTest::newRow("symbol button") << "symbol button";
        QTest::newRow("expand chevron") << "chevron";
        QTest::newRow("account button") << "account button";
        QTest::newRow("bordered push button") << "bordered";
        QTest::newRow("prominent push button") << "prominent";
    }
    void focusIsDrawn()
    {
        QFETCH(QString, control);
        // Declared before the window, so it is destroyed after it: the controls go while the
        // fixture they may use still stands.
        DashboardFixture f;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // Holds the focus while the plain picture is taken. The window is active in both pictures,
        // so the difference between them comes from the focus and not from the activation.
        auto *other = new QPushButton(QStringLiteral("Elsewhere"), &window);
        column->addWidget(other);
        QWidget *target = nullptr;
        if (control == QLatin1String("page button"))
            target = new LabelButton(QStringLiteral("Settings"), LabelButton::dashboardButtonStyle(), &window);
        else if (control == QLatin1String("user badge"))
            target = new UserInfoView(f.env(), &window);
        else if (control == QLatin1String("switch"))
            target = new kit::Switch(kit::Switch::Size::regular, &window);
        else if (control == QLatin1String("symbol button"))
            target = kit::symbolButton(QStringLiteral("big_plus"), QStringLiteral("Add"), Qt::gray, 20, &window);
        else if (control == QLatin1String("chevron"))
            target = new ChevronButton({}, &window);
        else if (control == QLatin1String("bordered") || control == QLatin1String("prominent")) {
            auto *button = new QPushButton(QStringLiteral("Start"), &window);
            kit::applyBorderedStyle(button, control == QLatin1String("bordered") ? kit::BorderedStyle::bordered
                                                                                 : kit::BorderedStyle::prominent);
            target = button;
        } else if (control == QLatin1String("account button"))
            target = new AccountButton(QStringLiteral("Logout"), AccountButtonStyle::outlined(), &window);
        else
            target = new kit::StyledButton(QStringLiteral("Accept"), kit::ButtonStyle::Black, &window);
        column->addWidget(target);
        window.resize(300, 160);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(focusIn(&window, other));
        const QImage without = target->grab().toImage();
        // Taken while the focus is elsewhere, to compare once the target has it.
        const QSize unfocusedHint = target->sizeHint();
        QVERIFY(focusIn(&window, target));
        const QImage with = target->grab().toImage();
        QCOMPARE(target->sizeHint(), unfocusedHint); // the ring takes no room of its own
        // Spaces become hyphens in the screenshot's name: "page button" gives "focus-page-button".
        saveTestScreenshot(QStringLiteral("focus-") + QString(control).replace(QLatin1Char(' '), QLatin1Char('-')),
                           with);
        // More pixels than the control is wide must change. On a control 100 pixels wide at scale
        // 1, a one-pixel line along a single edge changes at most 100 and is not enough; a ring
        // around the whole control is.
        QVERIFY2(differingPixels(without, with) > target->width(),
                 qPrintable(QStringLiteral("%1 pixels show the focus").arg(differingPixels(without, with))));
    }

    // The history's current card carries the ring while the list has the focus.
    void historyCardShowsTheFocus()
    {
        DashboardFixture f;
        f.suggestions->history = historyItems(1, 2);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *other = new QPushButton(QStringLiteral("Elsewhere"), &window);
        column->addWidget(other);
        auto *view = new SuggestionsView(f.env(), &window);
        column->addWidget(view);
        window.resize(600, 500);
        window.show();
        f.runOutTime();
        QTRY_COMPARE(view->shownCards(), 2);
        QListView *list = view->listView();
        // The current row is set before either picture, so both show the same current card and
        // only the list's focus differs.
        list->setCurrentIndex(list->model()->index(0, 0));
        QVERIFY(focusIn(&window, other));
        // One rectangle serves both grabs, so the two images have the same size and are compared
        // pixel by pixel. It is in the viewport's coordinates, as the grabs from the viewport
        // need.
        const QRect card = view->cardRect(0);
        const QImage without = list->viewport()->grab(card).toImage();
        QVERIFY(focusIn(&window, list));
        const QImage with = list->viewport()->grab(card).toImage();
        saveTestScreenshot(QStringLiteral("focus-history-card"), with);
        QVERIFY2(differingPixels(without, with) > card.width(),
                 qPrintable(QStringLiteral("%1 pixels show the focus").arg(differingPixels(without, with))));
    }

    // Down from card to card: past the cards read, the next page comes and the focus lands on
    // its first card, in view, never on the spinner row; past two pages to the end.
    void downWalksPastThePages()
    {
        DashboardFixture f;
        f.suggestions->history = historyItems(1, 9);
        SuggestionsView view(f.env());
        view.resize(600, 300); // about one card in view
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        f.runOutTime();
        QTRY_COMPARE(view.shownArea(), QStringLiteral("list"));
        QListView *list = view.listView();
        QVERIFY(focusIn(&view, list));
        const int firstShown = view.shownCards();
        // Some cards must still be unread, or the walk below would pass no page boundary.
        QVERIFY(firstShown < 9);
        list->setCurrentIndex(list->model()->index(0, 0));
        int pagesPassed = 0;
        // Eight presses lead from row 0 to row 8, the last of the nine cards.
        for (int step = 1; step < 9; ++step) {
            // Read before the key press, since the press itself may bring the next page and raise
            // the count.
            const int readBefore = view.shownCards();
            QTest::keyClick(list, Qt::Key_Down);
            f.runOutTime();
            // The row is polled, because past the last card read the focus can move on only once
            // the next page has arrived.
            QTRY_COMPARE(list->currentIndex().row(), step);
            // Counts the steps that landed on a card not yet read before the press. With 3 cards
            // read, rows 0 to 2, step 3 counts and step 2 does not.
            pagesPassed += step >= readBefore;
            const QModelIndex current = list->currentIndex();
            // The row number alone would also fit a spinner row, so the kind of row is checked as
            // well.
            QCOMPARE(current.data(SuggestionHistoryModel::RowKindRole).value<SuggestionHistoryModel::RowKind>(),
                     SuggestionHistoryModel::RowKind::card);
            // The card's top is in view (a card taller than the list shows its start).
            const QRect card = view.cardRect(step);
            QVERIFY2(list->viewport()->rect().contains(QPoint(card.center().x(), qMax(card.top(), 0))) &&
                         card.top() >= 0 && card.top() < list->viewport()->height(),
                     qPrintable(QStringLiteral("card %1 at %2..%3 of %4")
                                    .arg(step)
                                    .arg(card.top())
                                    .arg(card.bottom())
                                    .arg(list->viewport()->height())));
        }
        // Two boundaries or more must be crossed, so that loading a page after a page loaded by
        // keyboard is covered too.
        QVERIFY2(pagesPassed >= 2, qPrintable(QStringLiteral("%1 pages passed by keyboard").arg(pagesPassed)));
        QCOMPARE(view.shownCards(), 9);
        // At the end, Down stays on the last card.
        QTest::keyClick(list, Qt::Key_Down);
        f.runOutTime();
        QCOMPARE(list->currentIndex().row(), 8);
    }

    // A right-to-left text ends at the box's right edge; a left-to-right one starts at its left.
    void textsFollowTheirDirection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("Hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD") << true;
        QTest::newRow("Arabic") << QStringLiteral("\u0645\u0631\u062D\u0628\u0627") << true;
        QTest::newRow("English") << QStringLiteral("Hello") << false;
        // The text opens with Hebrew, so its paragraph runs right to left although it holds a
        // Latin word.
        QTest::newRow("Hebrew with a Latin word") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD Qt") << true;
    }
    void textsFollowTheirDirection()
    {
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        const SuggestionCardTexts texts{QStringLiteral("Grammar"), QStringLiteral("Mousepad"), text, text};
        const SuggestionCardLayout layout = SuggestionCardLayout::forWidth(texts, 500);
        QImage image(500, int(layout.height), QImage::Format_RGB32);
        // A new QImage holds undefined pixels; without the white ground, leftovers could count as
        // ink.
        image.fill(Qt::white);
        QPainter painter(&image);
        paintSuggestionCard(painter, QPointF(0, 0), layout);
        // Painting is ended before the image is read.
        painter.end();
        // Rounds outwards to whole pixels, so no edge of the text is cut off.
        const QRect box = layout.original.text.toAlignedRect();
        // The copy starts at x = 0, which makes the centre relative to the box and comparable with
        // half its width.
        const qreal centre = inkCentre(image.copy(box));
        // Needed before the comparison: for a left-to-right row, the -1 of a text that was not
        // painted would pass as being left of the middle.
        QVERIFY(centre >= 0);
        QVERIFY2(rightToLeft ? centre > box.width() / 2.0 : centre < box.width() / 2.0,
                 qPrintable(QStringLiteral("ink centred at %1 of %2").arg(centre).arg(box.width())));
    }

    void accessibleNames_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("name");
        QTest::newRow("with application") << "Mousepad"
                                          << "Grammar, Mousepad";
        QTest::newRow("without application") << ""
                                             << "Grammar";
        // An application name of spaces alone counts as none, so no comma is left hanging after
        // the title.
        QTest::newRow("blank application") << "  "
                                           << "Grammar";
    }
    void accessibleNames()
    {
        QFETCH(QString, application);
        QFETCH(QString, name);
        const SuggestionCardTexts texts{QStringLiteral("Grammar"), application, QStringLiteral("a"),
                                        QStringLiteral("b")};
        QCOMPARE(texts.accessibleName(), name);
    }

    // The one disabled look: every style dims the same when disabled, and pressed differs from it.
    void disabledLook_data()
    {
        // The style travels as an int and is cast back to the enum in disabledLook().
        QTest::addColumn<int>("style");
        for (auto [name, style] :
             {std::pair{"white", kit::ButtonStyle::White}, std::pair{"black", kit::ButtonStyle::Black},
              std::pair{"green", kit::ButtonStyle::Green}, std::pair{"red", kit::ButtonStyle::Red}})
            QTest::newRow(name) << int(style);
    }
    void disabledLook()
    {
        QFETCH(int, style);
        kit::StyledButton button(QStringLiteral("Agree & Update"), kit::ButtonStyle(style));
        // The button is never shown or laid out, so it gets its size here before it is grabbed.
        button.resize(button.sizeHint());
        const QImage enabled = button.grab().toImage();
        button.setEnabled(false);
        const QImage disabled = button.grab().toImage();
        // More than a quarter of the area must change: for a button of 200 by 40, over 2000
        // pixels. A change in the caption's colour alone would hardly reach that.
        QVERIFY(differingPixels(enabled, disabled) > button.width() * button.height() / 4);
        QImage plate(100, 40, QImage::Format_ARGB32_Premultiplied);
        // On a transparent ground the alpha of the painted plate is the opacity it was painted
        // with, which is what gets measured below.
        plate.fill(Qt::transparent);
        QPainter p(&plate);
        // The state goes onto the painter first, since it affects only what is painted after it.
        kit::applyButtonState(p, QRectF(0, 0, 100, 40), kit::ButtonStyle(style), false, false);
        kit::paintButtonBackground(p, QRectF(0, 0, 100, 40), kit::ButtonStyle(style));
        p.end();
        // Read at the centre, away from the plate's edges. One level of difference is allowed for
        // rounding: an opacity of 0.5 would give 128, and 127 to 129 would pass.
        QVERIFY(qAbs(qAlpha(plate.pixel(50, 20)) - qRound(255 * kit::disabledOpacity)) <= 1);
    }

    // The desktop hands the program another palette or style while it runs (a dark theme
    // chosen): the light look comes back, and the cards' texts stay dark on white.
    void lightLookHoldsThroughADesktopChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("dark palette") << "palette";
        QTest::newRow("another style") << "style";
        QTest::newRow("theme changed") << "theme";
    }
    void lightLookHoldsThroughADesktopChange()
    {
        QFETCH(QString, change);
        // A copy of the palette before the change, to compare with afterwards.
        const QPalette light = QApplication::palette();
        ProgramSettingsServices services;
        services.analyticsEnabled = [] { return true; };
        services.setAnalyticsEnabled = [](bool) {};
        services.backendAddress = QStringLiteral("https://api.quillderwaven.example");
        // Declared before the window, so it outlives the settings view that points to it.
        ProgramSettingsModel model(services);
        QWidget window;
        kit::applyWindowLook(&window);
        auto *column = new QVBoxLayout(&window);
        auto *card = new kit::RoundedPanel(kit::palette::controlBackground(), 12, &window);
        auto *inside = new QVBoxLayout(card);
        QLabel *label = new QLabel(QStringLiteral("Backend Address"), card);
        inside->addWidget(label);
        column->addWidget(card);
        column->addWidget(new ProgramSettingsView(&model, &window));
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Built from a button and a window colour, with the other roles derived from these; the
        // text roles are then set to white outright, for every colour group.
        QPalette dark(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::ButtonText, Qt::white);
        if (change == QLatin1String("palette")) {
            QApplication::setPalette(dark);
        } else if (change == QLatin1String("style")) {
            // The application takes ownership of the new style.
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
        } else {
            // A theme's palette arrives with the theme's change event.
            QApplication::setPalette(dark);
            // sendEvent() delivers at once and does not take ownership, so the event can live on
            // the stack.
            QEvent themeChanged(QEvent::ThemeChange);
            QApplication::sendEvent(&window, &themeChanged);
        }
        // Polled, since the look may be put back only after the event loop has turned.
        QTRY_COMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        QTRY_VERIFY(QApplication::palette() == kit::applicationPalette());
        QCOMPARE(QApplication::palette().color(QPalette::WindowText), light.color(QPalette::WindowText));
        // Lets pending style and palette events reach the widgets before the picture is taken.
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        saveTestScreenshot(QStringLiteral("after-desktop-change-") + change, shot);
        // One pixel darker than 100 is enough. White text on a white card would leave the darkest
        // level near 255.
        QVERIFY2(darkestGrey(label->grab().toImage()) < 100, "the card's label is no longer dark");
    }

    // A reset started from the footer's link keeps the keyboard there, not on the window's
    // first control.
    void resetKeepsTheFocus()
    {
        DashboardFixture f;
        auto suggestions = std::make_shared<FakeSuggestions>(f.store.get());
        suggestions->types = {typeNamed(QStringLiteral("Mine"), 1)};
        suggestions->defaultTypes = {typeNamed(QStringLiteral("D0"), 0, QStringLiteral("Writing Clarity"))};
        // The environment is put together here so that it carries the suggestions prepared above.
        // It borrows the store and the sleeper from the fixture, which is declared first and so
        // outlives it.
        ViewEnvironment env;
        env.suggestions = suggestions;
        env.profiles = std::make_shared<FakeProfiles>();
        env.persistence = f.store.get();
        env.sleeper = &f.sleeper;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *first = new QPushButton(QStringLiteral("Collapse sidebar"), &window);
        // Comes before the link in the window, so a focus that fell back to the start would show
        // up here.
        column->addWidget(first);
        auto *list = new SuggestionTypeListView(env, &window);
        column->addWidget(list);
        window.resize(600, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The types are loaded before the link is looked up, and the drained events let the view
        // catch up with the state.
        awaitTask(list->state().loadSuggestionTypes());
        drainEvents();
        QPushButton *link = nullptr;
        // Matches by accessible name, and only a button that would be visible with the list.
        for (auto *b : list->findChildren<QPushButton *>())
            if (b->accessibleName() == QLatin1String("Reset to Defaults") && b->isVisibleTo(list))
                link = b;
        QVERIFY(link);
        QVERIFY(focusIn(&window, link));
        // Space presses a focused button, so the reset starts without the mouse touching the
        // focus.
        QTest::keyClick(link, Qt::Key_Space);
        QMessageBox *confirmation = nullptr;
        // The inner parentheses hold an assignment that is repeated on each poll until the box
        // exists. The line is reached only if the box opens without blocking the key press above.
        QTRY_VERIFY((confirmation = list->findChild<QMessageBox *>()));
        QPushButton *reset = nullptr;
        for (auto *b : confirmation->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Reset"))
                reset = b;
        QVERIFY(reset);
        reset->click();
        QTRY_VERIFY(list->state().isResetting());
        QTRY_VERIFY(list->state().successMessage());
        // The success message stands for a time kept by the fake sleeper, so the test moves that
        // clock on itself. The message must be up before this; advancing earlier could miss the
        // sleep.
        f.sleeper.advance(SuggestionTypeListState::successMessageDuration);
        QTRY_VERIFY(!list->state().isResetting());
        // A disabled button cannot hold the focus, so the link has to be enabled again before the
        // focus is checked.
        QTRY_VERIFY(link->isEnabled());
        // The confirmation may have taken the activation with it, and hasFocus() needs the window
        // active.
        QApplication::setActiveWindow(&window);
        // On failure the message names the widget that has the focus instead, or says "nothing".
        QTRY_VERIFY2(link->hasFocus(),
                     qPrintable(QApplication::focusWidget()
                                    ? QApplication::focusWidget()->accessibleName() + QLatin1Char(' ') +
                                          QApplication::focusWidget()->metaObject()->className() + QLatin1Char(' ') +
                                          QApplication::focusWidget()->objectName()
                                    : QStringLiteral("nothing")));
        // Delivers what is still queued while the window, the environment and the fixture are
        // alive.
        drainEvents();
    }
};

// Supplies main() with a QApplication. The moc file is included below it because the Q_OBJECT
// class is defined in this source and not in a header.
QTEST_MAIN(FocusTest)
#include "tst_focus.moc"
