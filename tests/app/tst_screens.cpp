// Every screen of the signed-in application as a person sees it, in the real main window on the
// test desktop against the development backend: the terms, the control panel, the history with
// a long and a multi-line suggestion, the account page with the user's photo, the template list
// and the editor. Each card and panel stands apart from the page behind it and no text is cut
// off, also after the window is resized; the gallery's picture of the terms is the window's.
// Pictures go to the build folder's test-screenshots/ (tests/support/Screenshots.h).
#include "RoadSession.h"
#include "app/MainApp.h"
#include "ui/session/MainView.h"
#include "services/DefaultRegistrations.h"
#include "services/SuggestionDomainService.h"
#include "support/AwaitTask.h"
#include "support/Waits.h"
#include "ui/dashboard/DashboardSidebarView.h"
#include "ui/pages/SuggestionHistoryModel.h"
#include "ui/pages/SuggestionsPageModel.h"
#include "ui/pages/SuggestionsView.h"
#include "ui/dashboard/UserInfoView.h"
#include "ui/kit/CachedImage.h"
#include "ui/templates/PromptTemplateEditor.h"
#include "ui/kit/RoundPortrait.h"
#include "ui/kit/Style.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/pages/AccountView.h"
#include "ui/session/TermsAndConditionsView.h"
#include "ui/templates/SuggestionTypeEditorView.h"
#include "ui/templates/SuggestionTypeListModel.h"
#include "ui/templates/SuggestionTypeListView.h"
#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QHttpServerResponse>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QClipboard>
#include <QLineEdit>
#include <QApplication>
#include <QTextCursor>
#include <QTest>

using namespace qw;
using namespace qw::test;

Q_DECLARE_METATYPE(qw::DashboardContentState)

namespace {

const QColor photoColour(0xE0, 0x6C, 0x2B);

// The window as the X server shows it, once what was asked of it is drawn: grabs that have
// stopped changing.
QImage screenOf(QWidget *window)
{
    const auto grab = [window] {
        return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    QImage image;
    if (!waitUntilSteady([&] { return image = grab(); }, std::chrono::milliseconds(200), std::chrono::seconds(10)))
        qInfo("the window was still changing after 10 s");
    return image;
}

// The rows of a list built again after a reload have stopped changing.
template<class Widget>
bool rowsSettled(QWidget *list)
{
    return waitUntilSteady([list] { return list->findChildren<Widget *>(); }, std::chrono::milliseconds(300),
                           std::chrono::seconds(10));
}

int colourDistance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// A widget's rectangle in its window's coordinates.
QRect inWindow(const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// The part of the widget's top edge a person sees: inside its scroll area's viewport, if any.
bool topEdgeInView(const QWidget *w)
{
    if (!w->isVisible() || w->visibleRegion().isEmpty() || !w->visibleRegion().contains(QPoint(w->width() / 2, 0)))
        return false;
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (const auto *area = qobject_cast<const QScrollArea *>(p)) {
            const QRect viewport = inWindow(area->viewport());
            const QRect r = inWindow(w);
            return viewport.contains(QPoint(r.center().x(), r.top() - 4)) &&
                   viewport.contains(QPoint(r.center().x(), r.top() + 3));
        }
    return inWindow(w).top() >= 4;
}

// The scroll area a widget lies in, if any.
QScrollArea *scrollAreaOf(const QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            return area;
    return nullptr;
}

// Every card and panel, its top edge scrolled into view in turn: the fill just inside the
// edge against what lies right above it. One line per panel that does not stand apart; names
// and colours, never texts.
QStringList panelsBlendingIn(QWidget *window, int *checked)
{
    QStringList out;
    // The panel's top edge at `r` (window coordinates) on the picture: counted, and a line when
    // it does not stand apart from what lies above.
    auto compareEdge = [&](const QImage &shot, const QRect &r, const QString &name) {
        const QPoint inside(r.center().x(), r.top() + 3);
        const QPoint outside(r.center().x(), r.top() - 4);
        if (!shot.rect().contains(inside) || !shot.rect().contains(outside))
            return;
        ++*checked;
        if (colourDistance(shot.pixel(inside), shot.pixel(outside)) < 6)
            out << QStringLiteral("%1 at %2,%3: %4 on %5")
                       .arg(name)
                       .arg(r.x())
                       .arg(r.y())
                       .arg(QColor(shot.pixel(inside)).name(), QColor(shot.pixel(outside)).name());
    };
    // Grabbing runs the event loop: a list may rebuild its rows meanwhile.
    QList<QPointer<QWidget>> panels;
    for (auto *p : window->findChildren<kit::RoundedPanel *>())
        panels << p;
    for (const QPointer<QWidget> &panel : panels) {
        if (!panel || !panel->isVisibleTo(window))
            continue;
        if (QScrollArea *area = scrollAreaOf(panel)) {
            const int top = panel->mapTo(area->widget(), QPoint(0, 0)).y();
            area->verticalScrollBar()->setValue(top - 20);
        }
        const QImage shot = screenOf(window);
        if (!panel || !topEdgeInView(panel))
            continue;
        compareEdge(
            shot, inWindow(panel),
            QStringLiteral("%1 %2").arg(QString::fromLatin1(panel->metaObject()->className()), panel->objectName()));
    }
    // The history's cards are rows of its list, painted by its delegate.
    for (SuggestionsView *history : window->findChildren<SuggestionsView *>()) {
        if (!history->isVisibleTo(window) || !history->listView()->isVisibleTo(window))
            continue;
        QListView *list = history->listView();
        QScrollBar *bar = list->verticalScrollBar();
        for (int row = 0; row < history->shownCards(); ++row) {
            bar->setValue(history->cardRect(row).top() + bar->value() - 20);
            const QImage shot = screenOf(window);
            const QRect card = history->cardRect(row);
            const QRect viewport = list->viewport()->rect();
            if (!viewport.contains(QPoint(card.center().x(), card.top() - 4)) ||
                !viewport.contains(QPoint(card.center().x(), card.top() + 3)))
                continue;
            compareEdge(shot, QRect(list->viewport()->mapTo(window, card.topLeft()), card.size()),
                        QStringLiteral("history card %1").arg(row));
        }
    }
    // The template list's section cards are painted by its delegate behind the rows: each
    // begins at the first row after a section's title.
    for (SuggestionTypeListView *types : window->findChildren<SuggestionTypeListView *>()) {
        auto *view = qobject_cast<QAbstractItemView *>(types->sectionsView());
        if (!types->isVisibleTo(window) || !view || !view->isVisibleTo(window))
            continue;
        const QAbstractItemModel *model = view->model();
        const auto startsCard = [model](int row) {
            return row > 0 && row < model->rowCount() &&
                   model->index(row - 1, 0).data(SuggestionTypeListModel::KindRole).toInt() ==
                       int(SuggestionTypeListModel::Kind::sectionTitle);
        };
        QScrollArea *area = types->scrollArea();
        for (int row = 1; row < model->rowCount(); ++row) {
            if (!startsCard(row))
                continue;
            const QModelIndex first = model->index(row, 0);
            area->verticalScrollBar()->setValue(view->mapTo(area->widget(), view->visualRect(first).topLeft()).y() -
                                                20);
            const QImage shot = screenOf(window);
            if (!startsCard(row))
                continue;
            const QRect card(view->viewport()->mapTo(window, view->visualRect(first).topLeft()),
                             view->visualRect(first).size());
            const QRect viewport = inWindow(area->viewport());
            if (!viewport.contains(QPoint(card.center().x(), card.top() - 4)) ||
                !viewport.contains(QPoint(card.center().x(), card.top() + 3)))
                continue;
            compareEdge(shot, card, QStringLiteral("type card %1").arg(row));
        }
    }
    for (QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>())
        area->verticalScrollBar()->setValue(0);
    return out;
}

// Visible texts that do not fit the box they are drawn in. Names and sizes, never the texts.
QStringList textsCutOff(QWidget *root)
{
    QStringList out;
    auto where = [](const QWidget *w) {
        const QRect r = inWindow(w);
        return QStringLiteral("%1 %2 at %3,%4 %5x%6")
            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    };
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || qobject_cast<kit::ElidedLabel *>(label))
            continue;
        const bool cut = label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                           : label->width() < label->minimumSizeHint().width() ||
                                                 label->height() < label->minimumSizeHint().height();
        if (cut)
            out << where(label);
    }
    // A history card is cut when its row is lower than its texts need at the row's width.
    for (SuggestionsView *history : root->findChildren<SuggestionsView *>()) {
        if (!history->isVisibleTo(root) || !history->listView()->isVisibleTo(root))
            continue;
        const QRect viewport = history->listView()->viewport()->rect();
        for (int row = 0; row < history->shownCards(); ++row) {
            const QRect card = history->cardRect(row);
            if (!card.intersects(viewport))
                continue;
            const auto texts = history->model()
                                   ->history()
                                   ->index(row)
                                   .data(SuggestionHistoryModel::CardTextsRole)
                                   .value<SuggestionCardTexts>();
            if (card.height() < SuggestionCardLayout::forWidth(texts, card.width()).height)
                out << QStringLiteral("history card %1 at %2,%3 %4x%5")
                           .arg(row)
                           .arg(card.x())
                           .arg(card.y())
                           .arg(card.width())
                           .arg(card.height());
        }
    }
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(root) && !button->text().isEmpty() &&
            button->width() < button->minimumSizeHint().width())
            out << where(button);
    return out;
}

// Pixels of a colourful glyph (saturated, not the accent's blue) inside the rectangle.
int colourfulPixels(const QImage &shot, const QRect &area)
{
    int n = 0;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c(shot.pixel(x, y));
            if (c.hsvSaturation() > 110 && c.value() > 90 && !(c.hsvHue() > 195 && c.hsvHue() < 230))
                ++n;
        }
    return n;
}

QByteArray photoPng()
{
    QImage img(96, 96, QImage::Format_ARGB32);
    img.fill(photoColour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return buffer.data();
}

QString repeated(const QString &piece, int length)
{
    QString out;
    while (out.size() < length)
        out += piece;
    return out.left(length);
}

template<typename T>
T *shown(MainApp &app)
{
    return app.mainView() ? app.mainView()->findChild<T *>() : nullptr;
}

// The history's cards after scrolling its list to the end, as a person does for more to load:
// the spinner row under the last card loads the next page when it comes into view.
int historyCardsScrolledToTheEnd(MainApp &app)
{
    SuggestionsView *history = shown<SuggestionsView>(app);
    if (!history)
        return 0;
    QScrollBar *bar = history->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    return history->shownCards();
}

} // namespace

class ScreensTest : public QObject {
    Q_OBJECT
    RoadSession session;
    std::unique_ptr<MainApp> app;

    QWidget *mainWindow() const { return app->mainView()->window(); }

    void checkScreen(QWidget *window, const QString &shot, int minimumPanels)
    {
        saveTestScreenshot(shot, screenOf(window));
        int checked = 0;
        const QStringList blending = panelsBlendingIn(window, &checked);
        QVERIFY2(blending.isEmpty(), qPrintable(blending.join(QStringLiteral("; "))));
        QVERIFY2(checked >= minimumPanels, qPrintable(QStringLiteral("%1 panels in view").arg(checked)));
        const QStringList cut = textsCutOff(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    void go(const QString &page)
    {
        auto *sidebar = shown<DashboardSidebarView>(*app);
        QVERIFY(sidebar);
        QAbstractButton *button = sidebar->pageButton(page);
        QVERIFY(button);
        click(button);
    }

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        const QByteArray photo = photoPng();
        session.server.httpServer().route(QStringLiteral("/photos/ada.png"), [photo] {
            return QHttpServerResponse(QByteArrayLiteral("image/png"), photo);
        });
        QVERIFY2(session.listen(), "the development backend could not listen");
        dev::DevUser user = session.server.user();
        user.picture = session.server.origin() + QStringLiteral("/photos/ada.png");
        session.server.setUser(user);

        app = std::make_unique<MainApp>();
        app->setServices(session.servicesSigningInThroughTestBrowser());
        app->start();
        RoadSession::clickLogin(*app);
    }

    // The terms' header and text cards on the window's background, and the gallery's picture of
    // the screen at the main window's size is the window itself.
    void termsAsTheGalleryDrawsThem()
    {
        QCOMPARE(app->mainView()->shownRoute(), MainRoute::terms);
        QWidget *window = mainWindow();
        window->resize(900, 600);
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        QTRY_COMPARE(window->size(), QSize(900, 600));
        checkScreen(window, QStringLiteral("terms"), 2);
        if (QTest::currentTestFailed())
            return;

        const QImage real = screenOf(window);
        QTemporaryDir out;
        QProcess gallery;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        gallery.setProcessEnvironment(env);
        gallery.start(QStringLiteral(QW_UI_GALLERY),
                      {QStringLiteral("--page"), QStringLiteral("session-terms"), QStringLiteral("--out"), out.path()});
        QVERIFY(gallery.waitForFinished(60000));
        QCOMPARE(gallery.exitCode(), 0);
        const QImage drawn =
            QImage(out.filePath(QStringLiteral("session-terms-main-window.png"))).convertToFormat(QImage::Format_RGB32);
        saveTestScreenshot(QStringLiteral("terms-gallery"), drawn);
        QCOMPARE(drawn.size(), real.size());
        int differing = 0;
        QImage difference(real.size(), QImage::Format_RGB32);
        difference.fill(Qt::white);
        for (int y = 0; y < real.height(); ++y)
            for (int x = 0; x < real.width(); ++x)
                if (colourDistance(real.pixel(x, y), drawn.pixel(x, y)) > 24) {
                    ++differing;
                    difference.setPixel(x, y, qRgb(255, 0, 0));
                }
        if (differing)
            saveTestScreenshot(QStringLiteral("terms-difference"), difference);
        // Anti-aliasing may round differently here and there; the pictures are the same.
        QVERIFY2(differing <= real.width() * real.height() / 1000,
                 qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));

        // The keyboard focus on "Decline" is drawn, as a person tabbing there sees it.
        auto *terms = window->findChild<TermsAndConditionsView *>();
        QVERIFY(terms);
        QAbstractButton *decline = terms->declineButton();
        const QImage before = screenOf(window).copy(inWindow(decline));
        decline->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(decline->hasFocus());
        const QImage focusedWindow = screenOf(window);
        saveTestScreenshot(QStringLiteral("terms-decline-focused"), focusedWindow);
        const QImage after = focusedWindow.copy(inWindow(decline));
        int changed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                changed += colourDistance(after.pixel(x, y), before.pixel(x, y)) > 60;
        QVERIFY2(changed > after.width(), qPrintable(QStringLiteral("%1 pixels show the focus").arg(changed)));
        terms->acceptButton()->setFocus(Qt::TabFocusReason);
    }

    void dashboardAfterAccepting()
    {
        RoadSession::acceptTerms(*app);
        QCOMPARE(app->mainView()->shownRoute(), MainRoute::dashboard);
        // The history to show: a text of 600 characters and one of several lines, through the backend.
        const std::shared_ptr<SuggestionDomainService> suggestions = app->mainView()->state().environment().suggestions;
        const QString group = dev::SeedIds::suggestionGroup;
        const QString team = dev::SeedIds::team;
        awaitTask(
            suggestions->analyzeText(QStringLiteral("Dear team,\nthe meeting moves to thursday.\nPlease bring the "
                                                    "numbers.\n\nThanks"),
                                     group, team, QStringLiteral("BULLET_POINTS"), QStringLiteral("Mousepad")));
        awaitTask(
            suggestions->analyzeText(repeated(QStringLiteral("the quarterly report needs a clearer summary and the "
                                                             "figures should match the appendix "),
                                              600),
                                     group, team, QStringLiteral("FIX_GRAMMAR"), QStringLiteral("Mousepad")));
        awaitTask(suggestions->analyzeText(QStringLiteral("can u check teh numbers"), group, team,
                                           QStringLiteral("FIX_GRAMMAR"), QStringLiteral("gnome-text-editor")));
    }

    void pages_data()
    {
        QTest::addColumn<QString>("button"); // the sidebar's, or "" for the user badge
        QTest::addColumn<DashboardContentState>("page");
        QTest::addColumn<int>("panels"); // at least this many in view
        QTest::newRow("control-panel") << QStringLiteral("Control Panel") << DashboardContentState::controlPanel << 1;
        QTest::newRow("history") << QStringLiteral("Suggestion history") << DashboardContentState::suggestions << 3;
        QTest::newRow("account") << QString() << DashboardContentState::account << 3;
        QTest::newRow("template-list") << QStringLiteral("Settings") << DashboardContentState::settings << 4;
    }
    void pages()
    {
        QFETCH(QString, button);
        QFETCH(DashboardContentState, page);
        QFETCH(int, panels);
        QWidget *window = mainWindow();
        window->resize(900, 600);
        if (button.isEmpty())
            click(shown<UserInfoView>(*app));
        else
            go(button);
        DashboardStateModel &dashboard = app->dashboardStateModel();
        QTRY_COMPARE(dashboard.contentState(), page);
        switch (page) {
        case DashboardContentState::suggestions:
            QTRY_VERIFY_WITH_TIMEOUT(historyCardsScrolledToTheEnd(*app) >= 3, 15000);
            shown<SuggestionsView>(*app)->scrollArea()->verticalScrollBar()->setValue(0);
            break;
        case DashboardContentState::account:
            // The photo itself, not the placeholder.
            QTRY_VERIFY_WITH_TIMEOUT(shown<AccountView>(*app) && shown<AccountView>(*app)->portrait()->loader() &&
                                         shown<AccountView>(*app)->portrait()->loader()->phase().kind ==
                                             kit::AsyncImagePhase::Kind::Success,
                                     15000);
            break;
        case DashboardContentState::settings:
            QTRY_VERIFY_WITH_TIMEOUT(shown<SuggestionTypeListView>(*app) &&
                                         shown<SuggestionTypeListView>(*app)->sectionsView()->isVisible(),
                                     15000);
            QVERIFY(rowsSettled<QToolButton>(shown<SuggestionTypeListView>(*app)));
            break;
        case DashboardContentState::controlPanel: break;
        }
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        checkScreen(window, QString::fromLatin1(QTest::currentDataTag()), panels);
        if (QTest::currentTestFailed())
            return;
        const QImage image = screenOf(window);
        if (page == DashboardContentState::suggestions) {
            // The end of the list too: the multi-line suggestion, whole.
            QAbstractScrollArea *area = shown<SuggestionsView>(*app)->scrollArea();
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            saveTestScreenshot(QStringLiteral("history-end"), screenOf(window));
            area->verticalScrollBar()->setValue(0);
        }
        if (page == DashboardContentState::account) {
            const QRect portrait = inWindow(shown<AccountView>(*app)->portrait());
            QVERIFY(colourDistance(image.pixel(portrait.center()), photoColour.rgb()) < 30);
        }
        if (page == DashboardContentState::settings) {
            // The category emoji are drawn in colour, not as empty boxes.
            for (QLabel *label : window->findChildren<QLabel *>())
                for (const QString &title :
                     {QStringLiteral("Writing Clarity"), QStringLiteral("Security & Compliance")})
                    if (label->text().endsWith(title) && label->text() != title && topEdgeInView(label))
                        QVERIFY2(colourfulPixels(image, inWindow(label).adjusted(0, 0, -label->width() / 2, 0)) > 10,
                                 qPrintable(title));
        }
    }

    // After resizing the window narrower and back, the cards wrap again and grow.
    void historyAfterResizing_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 680;
        QTest::newRow("wide") << 1100;
    }
    void historyAfterResizing()
    {
        QFETCH(int, width);
        go(QStringLiteral("Suggestion history"));
        QTRY_COMPARE(app->dashboardStateModel().contentState(), DashboardContentState::suggestions);
        QWidget *window = mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(historyCardsScrolledToTheEnd(*app) >= 3, 15000);
        shown<SuggestionsView>(*app)->scrollArea()->verticalScrollBar()->setValue(0);
        run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(window->winId()),
                                        QString::number(width), QStringLiteral("600")});
        QTRY_COMPARE(window->width(), width);
        checkScreen(window, QStringLiteral("history-%1").arg(QLatin1String(QTest::currentDataTag())), 3);
        window->resize(900, 600);
    }

    // The editor sheet of a default type: its sections apart from the sheet, the token's 📝 drawn.
    void editor()
    {
        go(QStringLiteral("Settings"));
        SuggestionTypeListView *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = shown<SuggestionTypeListView>(*app)) && list->sectionsView()->isVisible(),
                                 15000);
        // The rows are built again when the reloaded list differs: the button is looked up
        // once they have settled, and again right before the click.
        auto editButton = [list]() -> QToolButton * {
            for (QToolButton *b : list->findChildren<QToolButton *>())
                if (b->accessibleName() == QStringLiteral("Edit suggestion type") &&
                    b->accessibleDescription() == QStringLiteral("Redact Personal Data"))
                    return b;
            return nullptr;
        };
        QTRY_COMPARE(list->state().content(), SuggestionTypeListState::Content::sections);
        QVERIFY(rowsSettled<QToolButton>(list));
        QPointer<QToolButton> edit = editButton();
        QVERIFY(edit);
        list->findChild<QScrollArea *>()->ensureWidgetVisible(edit);
        edit = editButton();
        QVERIFY(edit);
        click(edit);
        QTRY_VERIFY_WITH_TIMEOUT(list->editor() && list->editor()->isVisible(), 10000);
        SuggestionTypeEditorView *sheet = list->editor();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        checkScreen(sheet, QStringLiteral("editor"), 4);
        const QImage image = screenOf(sheet);
        auto *templateEditor = sheet->findChild<kit::PromptTemplateEditor *>();
        QVERIFY(templateEditor);
        // The memo pictograph's pencil is yellow, orange and red; the token around it is blue,
        // and a missing glyph would be a white box on it.
        QVERIFY(colourfulPixels(image, inWindow(templateEditor)) > 3);
        // The sheet opens on its name field, not on its close button.
        auto *focused = qobject_cast<QLineEdit *>(sheet->focusWidget());
        QVERIFY(focused);
        QCOMPARE(focused->accessibleName(), QStringLiteral("Name"));
        // 6,000 characters pasted are taken whole: the counter turns red and saving waits.
        const QString before = sheet->state().promptTemplate();
        templateEditor->textView()->setFocus();
        templateEditor->textView()->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(QString(6000, QLatin1Char('x')));
        templateEditor->textView()->paste();
        QCOMPARE(sheet->state().promptTemplate().size(), before.size() + 6000);
        QVERIFY(sheet->state().isOverLimit());
        saveTestScreenshot(QStringLiteral("editor-over-limit"), screenOf(sheet));
        QPushButton *save = nullptr;
        for (QPushButton *b : sheet->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Save Changes"))
                save = b;
        QVERIFY(save && !save->isEnabled());
        QPushButton *cancel = nullptr;
        for (QPushButton *b : sheet->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Cancel"))
                cancel = b;
        QVERIFY(cancel);
        click(cancel);
        QTRY_VERIFY(!list->editor());
    }

    // "Reset to Defaults", then "Reset" in the confirmation: the outcome is in view at 900 x 600.
    void resetOutcomeInView()
    {
        QWidget *window = mainWindow();
        window->resize(900, 600);
        go(QStringLiteral("Settings"));
        SuggestionTypeListView *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = shown<SuggestionTypeListView>(*app)) && list->sectionsView()->isVisible(),
                                 15000);
        QVERIFY(rowsSettled<QPushButton>(list));
        QPushButton *link = nullptr;
        for (QPushButton *b : list->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Reset to Defaults") && b->isVisible())
                link = b;
        QVERIFY(link);
        list->scrollArea()->ensureWidgetVisible(link);
        click(link);
        QTRY_VERIFY(list->resetConfirmation() && list->resetConfirmation()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(list->resetConfirmation()));
        saveTestScreenshot(QStringLiteral("reset-confirmation"), screenOf(list->resetConfirmation()));
        QPushButton *reset = nullptr;
        for (QPushButton *b : list->resetConfirmation()->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Reset"))
                reset = b;
        QVERIFY(reset);
        list->scrollArea()->verticalScrollBar()->setValue(0);
        click(reset);
        QTRY_VERIFY_WITH_TIMEOUT(list->successLine()->isVisible() || list->errorLine()->isVisible(), 15000);
        QLabel *line = list->successLine()->isVisible() ? list->successLine() : list->errorLine();
        saveTestScreenshot(QStringLiteral("reset-outcome"), screenOf(window));
        QVERIFY2(inWindow(list->scrollArea()->viewport()).contains(inWindow(line)), qPrintable(line->text()));
        QVERIFY(list->successLine()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!list->state().isResetting(), 10000);
    }

    // Signed out again, so the desktop tests after this one start on the login page.
    void cleanupTestCase()
    {
        if (!app || !app->mainView() || app->mainView()->shownRoute() != MainRoute::dashboard)
            return;
        app->dashboardStateModel().setContentState(DashboardContentState::account);
        AccountView *account = nullptr;
        QTRY_VERIFY((account = shown<AccountView>(*app)) != nullptr);
        account->logoutButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(app->mainView()->shownRoute(), MainRoute::login, 15000);
        app.reset();
        // The program's sleeps end with it on a posted wake-up: delivered before the test ends.
        QCoreApplication::sendPostedEvents();
    }
};

int main(int argc, char *argv[]) { return runProgramTest<ScreensTest>(argc, argv); }

#include "tst_screens.moc"
