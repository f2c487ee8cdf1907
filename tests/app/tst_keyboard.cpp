// The signed-in program by keyboard alone, in the real main window on the test desktop against
// the development backend: Tab and Shift+Tab walk every page and window round, in the order
// they are seen, each control showing the focus and in view; Return and Enter press the
// focused button; the focus stays where it can be seen when its control goes (a collapse, a
// create, a delete, a banner that closes); Down walks the history past the pages read; the
// window is on every workspace; the look holds through the desktop's change of palette and
// style, read from the screen. The program runs under qt6ct, as on a desktop that themes Qt
// with it. Pictures go to the build folder's test-screenshots/ (tests/support/Screenshots.h).
#include "RoadSession.h"
#include "app/Lifecycle.h"
#include "app/MainApp.h"
#include "accessibility/AccessibilityManager.h"
#include "platform/Platform.h"
#include "services/DefaultRegistrations.h"
#include "services/SuggestionDomainService.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/Screenshots.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardSidebarView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/DisplayComponents.h"
#include "ui/dashboard/SideBarContainerView.h"
#include "ui/dashboard/UserInfoView.h"
#include "ui/pages/AccountView.h"
#include "ui/pages/ControlPanelView.h"
#include "ui/pages/ProgramSettingsView.h"
#include "ui/pages/SettingsView.h"
#include "ui/pages/SuggestionHistoryModel.h"
#include "ui/pages/SuggestionsView.h"
#include "ui/session/AboutWindow.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/kit/Palette.h"
#include "ui/templates/PromptTemplateEditor.h"
#include "ui/kit/Style.h"
#include "ui/kit/WindowLook.h"
#include "ui/session/AuthView.h"
#include "ui/session/MainView.h"
#include "ui/session/TermsAndConditionsView.h"
#include "ui/templates/SuggestionTypeEditorView.h"
#include "ui/templates/SuggestionTypeRow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

using namespace qw;
using namespace qw::test;

namespace {

void keep(const QImage &image, const QString &name)
{
    saveTestScreenshot(QString(name).replace(QLatin1Char(' '), QLatin1Char('-')), image);
}

QRect onScreen(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The window as the X server shows it, once it has stopped changing.
QImage windowShot(QWidget *window) { return settledGrab(onScreen(window)); }

int differing(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 60;
        }
    return n;
}

QString rgbText(QRgb c) { return QStringLiteral("%1,%2,%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }

bool near(QRgb a, QRgb b, int by = 6)
{
    return qAbs(qRed(a) - qRed(b)) <= by && qAbs(qGreen(a) - qGreen(b)) <= by && qAbs(qBlue(a) - qBlue(b)) <= by;
}

// The lightest and the darkest grey of an area: a text's card and its ink.
std::pair<int, int> lightestAndDarkest(const QImage &image)
{
    int light = 0, dark = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(image.pixel(x, y));
            light = qMax(light, g);
            dark = qMin(dark, g);
        }
    return {light, dark};
}

// What kind of control a person sees: the names the walk reports.
QString kindOf(const QWidget *w)
{
    if (qobject_cast<const LabelButton *>(w))
        return QStringLiteral("page button");
    if (qobject_cast<const UserInfoView *>(w))
        return QStringLiteral("user badge");
    if (qobject_cast<const ChevronButton *>(w))
        return QStringLiteral("chevron");
    if (qobject_cast<const kit::Switch *>(w))
        return QStringLiteral("switch");
    if (qobject_cast<const QListView *>(w))
        return QStringLiteral("list");
    if (qobject_cast<const QLineEdit *>(w))
        return QStringLiteral("text field");
    if (qobject_cast<const QPlainTextEdit *>(w))
        return QStringLiteral("text editor");
    if (qobject_cast<const QCheckBox *>(w))
        return QStringLiteral("check box");
    if (qobject_cast<const QScrollArea *>(w))
        return QStringLiteral("scroll area");
    if (qobject_cast<const QToolButton *>(w))
        return QStringLiteral("tool button");
    if (qobject_cast<const QAbstractButton *>(w))
        return QStringLiteral("button");
    if (qobject_cast<const QLabel *>(w))
        return QStringLiteral("text");
    return QString::fromLatin1(w->metaObject()->className());
}

QString describe(const QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 \"%2\"").arg(kindOf(w), w->accessibleName());
}

QWidget *focused() { return QApplication::focusWidget(); }

// Whole inside every scrolled view it lies in, and inside its window: a person sees it.
bool inView(QWidget *w)
{
    if (!w || !w->isVisible())
        return false;
    const QRect inWindow(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    if (!w->window()->rect().contains(inWindow))
        return false;
    for (QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(p);
        if (!area || !area->viewport()->isAncestorOf(w))
            continue;
        const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        const QRect shown = r.intersected(area->viewport()->rect());
        if (shown.height() < qMin(r.height(), area->viewport()->height()) - 1 ||
            shown.width() < qMin(r.width(), area->viewport()->width()) - 1)
            return false;
    }
    return true;
}

// Whether a person reads `a` before `b`: top to bottom, then left to right, a scrolled view
// counting where it lies in its window, and the controls inside its content where they lie
// in the content (as if nothing were scrolled).
bool readBefore(QWidget *a, QWidget *b)
{
    QWidget *common = a;
    while (common && !(common == b || common->isAncestorOf(b)))
        common = common->parentWidget();
    if (!common)
        return false;
    const auto at = [common](QWidget *w) {
        QWidget *anchor = w;
        for (QWidget *p = w->parentWidget(); p && p != common; p = p->parentWidget())
            if (auto *area = qobject_cast<QAbstractScrollArea *>(p); area && area->viewport()->isAncestorOf(w))
                anchor = area;
        if (anchor == common)
            return QPoint(0, 0);
        QPoint p = anchor->mapTo(common, QPoint(0, 0));
        if (auto *area = qobject_cast<QAbstractScrollArea *>(common); area && area->viewport()->isAncestorOf(w))
            p += QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
        return p;
    };
    const QPoint pa = at(a), pb = at(b);
    // Within a line (a few pixels apart) left to right.
    if (qAbs(pa.y() - pb.y()) > 4)
        return pa.y() < pb.y();
    return pa.x() < pb.x();
}

// Tab (or Shift+Tab) until the focus is on the control `wanted` names; false when a round
// passed without.
bool tabTo(const std::function<bool(QWidget *)> &wanted, const QString &key = QStringLiteral("Tab"))
{
    QWidget *first = nullptr;
    for (int i = 0; i < 80; ++i) {
        if (focused() && wanted(focused()))
            return true;
        QWidget *was = focused();
        if (was && was == first)
            return false;
        if (!first)
            first = was;
        keys({key});
        if (!QTest::qWaitFor([&] { return focused() != was; }, 3000))
            return false; // a control that keeps the focus
    }
    return false;
}

bool tabToNamed(const QString &name)
{
    return tabTo([&](QWidget *w) { return w->accessibleName() == name; });
}

// A desktop that refuses access to the accessibility bus until told otherwise, in front of the
// real one: the monitor then waits for the permission, as on a desktop where it is off.
class GateTrust final : public TrustProbe {
public:
    explicit GateTrust(std::shared_ptr<TrustProbe> real) : m_real(std::move(real)) {}
    bool isTrusted() override { return !refused && m_real && m_real->isTrusted(); }
    bool requestTrust() override { return !refused && m_real && m_real->requestTrust(); }
    bool refused = false;

private:
    std::shared_ptr<TrustProbe> m_real;
};

// qt6ct's settings, written as its configuration tool does (a new file in its folder, which
// it watches): a style and, when `scheme` names one, its colour scheme.
QString qt6ctConfig() { return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("qt6ct")); }
void writeQt6ct(const QString &style, const QString &scheme)
{
    QDir().mkpath(qt6ctConfig());
    QSaveFile file(QDir(qt6ctConfig()).filePath(QStringLiteral("qt6ct.conf")));
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("[Appearance]\nstyle=%1\ncustom_palette=%2\ncolor_scheme_path=%3\n")
                   .arg(style, scheme.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"), scheme)
                   .toUtf8());
    file.commit();
}

// Counts the theme changes the desktop sends the widgets.
class ThemeChanges final : public QObject {
public:
    int seen = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ThemeChange && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow())
            ++seen;
        return QObject::eventFilter(watched, event);
    }
};

// gdbus run beside the event loop, which keeps answering what it asks of this process.
QString gdbus(const QStringList &args)
{
    QProcess call;
    call.start(QStringLiteral("gdbus"), args);
    if (!QTest::qWaitFor([&] { return call.state() == QProcess::NotRunning; }, 20000)) {
        call.kill();
        call.waitForFinished();
    }
    const QString out = QString::fromUtf8(call.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? QString::fromUtf8(call.readAllStandardError()).trimmed() : out;
}

// This process's names on the accessibility bus (the toolkit's bridge, and the monitor's own
// client), and the bus's address.
std::pair<QString, QStringList> ownAccessibilityBusNames()
{
    QString address =
        gdbus({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
               QStringLiteral("org.a11y.Bus"), QStringLiteral("--object-path"), QStringLiteral("/org/a11y/bus"),
               QStringLiteral("--method"), QStringLiteral("org.a11y.Bus.GetAddress")});
    address = address.section(QLatin1Char('\''), 1, 1);
    const QString names = gdbus({QStringLiteral("call"), QStringLiteral("--address"), address, QStringLiteral("--dest"),
                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                                 QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                                 QStringLiteral("org.freedesktop.DBus.ListNames")});
    static const QRegularExpression unique(QStringLiteral("':[0-9.]+'"));
    QStringList ours;
    for (auto it = unique.globalMatch(names); it.hasNext();) {
        const QString name = it.next().captured().mid(1).chopped(1);
        const QString pid =
            gdbus({QStringLiteral("call"), QStringLiteral("--address"), address, QStringLiteral("--dest"),
                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                   QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                   QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"), name});
        if (pid.contains(QStringLiteral("uint32 %1,").arg(QCoreApplication::applicationPid())))
            ours << name;
    }
    return {address, ours};
}

template<typename T>
T *shown(MainApp &app)
{
    if (!app.mainView())
        return nullptr;
    for (T *w : app.mainView()->findChildren<T *>())
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
    RoadSession session;
    std::unique_ptr<MainApp> app;
    QStringList launchLines; // the delegate's lines while the program started
    std::shared_ptr<GateTrust> trust;
    ThemeChanges themeChanges;

    QWidget *mainWindow() const { return app->mainView()->window(); }

    // The dashboard's page, shown and at rest, the window in front with the keyboard.
    QWidget *showPage(DashboardContentState state)
    {
        app->dashboardStateModel().setContentState(state);
        activateWindow(mainWindow()->winId());
        QWidget *page = nullptr;
        const auto find = [&]() -> QWidget * {
            switch (state) {
            case DashboardContentState::controlPanel: return shown<ControlPanelView>(*app);
            case DashboardContentState::suggestions: return shown<SuggestionsView>(*app);
            case DashboardContentState::settings: return shown<SettingsView>(*app);
            case DashboardContentState::account: return shown<AccountView>(*app);
            }
            return nullptr;
        };
        if (!QTest::qWaitFor([&] { return (page = find()) && mainWindow()->isActiveWindow(); }, 10000))
            return nullptr;
        if (state == DashboardContentState::suggestions &&
            !QTest::qWaitFor(
                [&] { return static_cast<SuggestionsView *>(page)->shownArea() != QLatin1String("loading"); }, 15000))
            return nullptr;
        waitUntilAtRest(page);
        return page;
    }

    struct Round {
        QList<QWidget *> stops;
        QString fault; // empty when the focus came back round
    };
    static QString names(const Round &round)
    {
        QStringList out;
        for (QWidget *w : round.stops)
            out << describe(w);
        return out.join(QStringLiteral(" > "));
    }

    // From the focused control, `key` until the focus is back on it: each control in view,
    // the focus drawn on it (its area differs from before), and one picture of each kind.
    Round walkRound(const QString &key, const QString &where)
    {
        Round round;
        QWidget *start = focused();
        if (!start) {
            round.fault = QStringLiteral("nothing has the focus");
            return round;
        }
        QWidget *window = start->window();
        round.stops << start;
        QSet<QString> pictured;
        QImage before = windowShot(window);
        for (int step = 0; step < 100; ++step) {
            QWidget *was = focused();
            keys({key});
            if (!QTest::qWaitFor([&] { return focused() && focused() != was; }, 3000)) {
                if (was == start && round.stops.size() == 1)
                    return round; // the window's only control
                round.fault = QStringLiteral("%1 does not leave %2").arg(key, describe(was));
                return round;
            }
            QWidget *now = focused();
            if (now == start)
                return round;
            if (now->window() != window) {
                round.fault = QStringLiteral("%1 on %2 goes to another window").arg(key, describe(was));
                return round;
            }
            if (round.stops.contains(now)) {
                round.fault =
                    QStringLiteral("%1 comes back to %2 without passing %3").arg(key, describe(now), describe(start));
                return round;
            }
            round.stops << now;
            if (!QTest::qWaitFor([&] { return inView(now); }, 3000)) {
                keep(windowShot(window), QStringLiteral("out-of-view-%1").arg(where));
                round.fault = QStringLiteral("%1 takes the focus to %2, out of view").arg(key, describe(now));
                return round;
            }
            const QImage after = windowShot(window);
            const QString kind = kindOf(now);
            if (!pictured.contains(kind)) {
                pictured << kind;
                keep(after, QStringLiteral("tab-%1-%2").arg(where, kind));
            }
            const QRect area(now->mapTo(window, QPoint(0, 0)), now->size());
            auto *list = qobject_cast<QListView *>(now);
            const bool nothingCurrent = list && !list->currentIndex().isValid(); // the current card's focus
            if (!nothingCurrent && differing(before.copy(area), after.copy(area)) < qMin(area.width(), 12)) {
                round.fault = QStringLiteral("no focus drawn on %1").arg(describe(now));
                return round;
            }
            before = after;
        }
        round.fault = QStringLiteral("no round in 100 steps");
        return round;
    }

    // Tab from the focused control round to it, then Shift+Tab round back: the same controls
    // the other way, in the order they are seen (the sidebar from top to bottom, then the
    // header and the page from top to bottom, as if nothing were scrolled).
    void walkBothWays(const QString &where, QWidget *sidebar = nullptr, QStringList *kinds = nullptr)
    {
        const Round forward = walkRound(QStringLiteral("Tab"), where);
        if (kinds)
            for (QWidget *w : forward.stops)
                *kinds << kindOf(w);
        QVERIFY2(forward.fault.isEmpty(), qPrintable(forward.fault + QStringLiteral(" | ") + names(forward)));
        qInfo("Tab on %s: %s", qPrintable(where), qPrintable(names(forward)));
        const Round backward = walkRound(QStringLiteral("shift+Tab"), where + QStringLiteral("-back"));
        QVERIFY2(backward.fault.isEmpty(), qPrintable(backward.fault + QStringLiteral(" | ") + names(backward)));
        QList<QWidget *> retraced = forward.stops;
        std::reverse(retraced.begin() + 1, retraced.end());
        QVERIFY2(backward.stops == retraced, qPrintable(QStringLiteral("Shift+Tab: ") + names(backward) +
                                                        QStringLiteral(" | Tab: ") + names(forward)));

        QList<QWidget *> seen = forward.stops;
        const auto inSidebar = [&](QWidget *w) { return sidebar && sidebar->isAncestorOf(w); };
        const auto before = [&](QWidget *a, QWidget *b) {
            if (inSidebar(a) != inSidebar(b))
                return inSidebar(a);
            return readBefore(a, b);
        };
        std::rotate(seen.begin(), std::min_element(seen.begin(), seen.end(), before), seen.end());
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY2(!before(seen[i], seen[i - 1]),
                     qPrintable(QStringLiteral("%1 comes after %2, which is seen after it")
                                    .arg(describe(seen[i]), describe(seen[i - 1]))));
    }

    // The window's first control by keyboard: Tab until the focus is on the topmost one.
    void focusFirst(QWidget *window)
    {
        // A page that holds the focus itself is no stop of the keyboard's: Tab goes on from it.
        if (!focused() || focused()->window() != window || !(focused()->focusPolicy() & Qt::TabFocus)) {
            QWidget *was = focused();
            keys({QStringLiteral("Tab")});
            QVERIFY(QTest::qWaitFor([&] { return focused() != was; }, 5000));
        }
        QVERIFY(QTest::qWaitFor([&] { return focused() && focused()->window() == window; }, 5000));
    }

    SuggestionTypeEditorView *openEditor()
    {
        SuggestionTypeEditorView *editor = nullptr;
        const bool open = QTest::qWaitFor(
            [&] {
                for (auto *e : app->mainView()->findChildren<SuggestionTypeEditorView *>())
                    if (e->isVisible())
                        editor = e;
                return editor && editor->isActiveWindow();
            },
            10000);
        return open ? editor : nullptr;
    }
    bool noEditor()
    {
        return QTest::qWaitFor(
            [&] {
                for (auto *e : app->mainView()->findChildren<SuggestionTypeEditorView *>())
                    if (e->isVisible())
                        return false;
                return mainWindow()->isActiveWindow();
            },
            10000);
    }
    // The About window, opened by keyboard from the account page.
    kit::AboutWindow *openAbout()
    {
        if (!showPage(DashboardContentState::account) || !tabToNamed(QStringLiteral("About QuillderWaven")))
            return nullptr;
        keys({QStringLiteral("space")});
        kit::AboutWindow *about = nullptr;
        const bool open = QTest::qWaitFor(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *a = qobject_cast<kit::AboutWindow *>(w); a && a->isVisible())
                        about = a;
                return about && about->isActiveWindow();
            },
            10000);
        return open ? about : nullptr;
    }
    bool closeAbout(kit::AboutWindow *about)
    {
        QPointer<kit::AboutWindow> open(about);
        keys({QStringLiteral("Escape")});
        return QTest::qWaitFor([&] { return !open && mainWindow()->isActiveWindow(); }, 10000);
    }

    bool analyticsOn() const
    {
        auto *settings = app->mainView()->findChild<ProgramSettingsView *>();
        return settings && settings->analyticsSwitch()->isChecked();
    }

    // A type named by `nameKeys` created from the settings page by keyboard alone: "Add new
    // suggestion type", the name, Tab to the template, "read", Ctrl+Return. `opener` is the
    // control that opened the sheet.
    void createByKeyboard(const QStringList &nameKeys, QWidget **opener = nullptr)
    {
        QVERIFY(tabToNamed(QStringLiteral("Add new suggestion type")));
        if (opener)
            *opener = focused();
        keys({QStringLiteral("space")});
        SuggestionTypeEditorView *editor = openEditor();
        QVERIFY(editor);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(focused()));
        keys(nameKeys);
        QVERIFY(tabTo([](QWidget *w) { return qobject_cast<QPlainTextEdit *>(w); }));
        keys({QStringLiteral("r"), QStringLiteral("e"), QStringLiteral("a"), QStringLiteral("d")});
        keys({QStringLiteral("ctrl+Return")});
        QVERIFY(noEditor());
    }

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        QVERIFY2(QApplication::style() && qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == QLatin1String("qt6ct"),
                 "the program runs under qt6ct");
        QVERIFY2(QFile::exists(QStringLiteral("/usr/share/qt6ct/colors/darker.conf")),
                 "qt6ct is installed (scripts/install-deps.sh)");
        QVERIFY2(session.listen(), "the development backend could not listen");
        trust = std::make_shared<GateTrust>(Platform::shared().trust);
        Platform::shared().trust = trust;
        qApp->installEventFilter(&themeChanges);
        app = std::make_unique<MainApp>();
        app->setServices(session.servicesSigningInThroughTestBrowser());
        {
            LogCapture log;
            app->start();
            launchLines = log.linesOf(QStringLiteral("AppDelegate"));
        }
        RoadSession::signIn(*app);
        QTRY_COMPARE(app->mainView()->shownRoute(), MainRoute::dashboard);
        mainWindow()->resize(1280, 800);
        QTRY_COMPARE(mainWindow()->size(), QSize(1280, 800));
        activateWindow(mainWindow()->winId());
        QTRY_VERIFY(mainWindow()->isActiveWindow());
    }

    // A row that failed leaves the program where it stopped (a sheet open, signed out, the
    // sidebar collapsed): it is put back, so that the next row fails, if it does, for its own
    // reason.
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w == mainWindow())
                continue;
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
            else if (qobject_cast<kit::AboutWindow *>(w))
                w->close();
        }
        QVERIFY(noEditor());
        if (auto *login = qobject_cast<AuthView *>(app->mainView()->shownScreen()))
            login->loginButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(app->mainView()->shownRoute() == MainRoute::terms ||
                                     app->mainView()->shownRoute() == MainRoute::dashboard,
                                 30000);
        if (auto *terms = qobject_cast<TermsAndConditionsView *>(app->mainView()->shownScreen()))
            terms->acceptButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(app->mainView()->shownRoute() == MainRoute::dashboard, 30000);
        app->dashboardStateModel().setSideMenuCollapsed(false);
        activateWindow(mainWindow()->winId());
        QTRY_VERIFY(mainWindow()->isActiveWindow());
    }

    // The launch says what it does, in order, and claims nothing the desktop cannot give.
    void launchSaysWhatItDoes()
    {
        const qsizetype began =
            launchLines.indexOf(QStringLiteral("Application did finish launching - starting setup..."));
        const qsizetype ended = launchLines.indexOf(QStringLiteral("Application finished launching successfully"));
        QVERIFY2(began >= 0 && ended > began, qPrintable(launchLines.join(QStringLiteral(" | "))));
        for (const QString &line : std::as_const(launchLines))
            QVERIFY2(!line.contains(QLatin1String("stays reachable")), qPrintable(line));
    }

    // The main window is on every workspace, as the window manager reports it.
    void onEveryWorkspace()
    {
        const QString id = QString::number(mainWindow()->winId());
        QTRY_VERIFY2_WITH_TIMEOUT(
            run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_DESKTOP")})
                .contains(QStringLiteral("= 4294967295")),
            qPrintable(run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_DESKTOP")})),
            10000);
        qInfo("%s",
              qPrintable(run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_DESKTOP"),
                                                       QStringLiteral("_NET_WM_STATE")})
                             .trimmed()));
    }

    // Tab round every page from its first control to its last and Shift+Tab back: every kind
    // of control takes the focus, shows it and is in view; a list and a text field let it go.
    void tabWalksThePages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("control panel") << int(DashboardContentState::controlPanel)
                                       << QStringList{"page button", "user badge", "switch", "button", "text field"};
        QTest::newRow("history") << int(DashboardContentState::suggestions)
                                 << QStringList{"page button", "user badge", "button", "list"};
        QTest::newRow("settings") << int(DashboardContentState::settings)
                                  << QStringList{"page button", "user badge", "switch", "tool button"};
        QTest::newRow("account") << int(DashboardContentState::account)
                                 << QStringList{"page button", "user badge", "button"};
    }
    void tabWalksThePages()
    {
        QFETCH(int, page);
        QFETCH(QStringList, kinds);
        if (page == int(DashboardContentState::suggestions)) {
            // Cards to walk past, more than the first page read.
            const std::shared_ptr<SuggestionDomainService> suggestions =
                app->mainView()->state().environment().suggestions;
            for (int i = 0; i < 3; ++i)
                awaitTask(suggestions->analyzeText(QStringLiteral("the report need a clearer summary %1").arg(i),
                                                   dev::SeedIds::suggestionGroup, dev::SeedIds::team,
                                                   QStringLiteral("FIX_GRAMMAR"), QStringLiteral("Mousepad")));
        }
        QVERIFY(showPage(DashboardContentState(page)));
        focusFirst(mainWindow());
        QStringList walked;
        walkBothWays(QTest::currentDataTag(), shown<DashboardSidebarView>(*app), &walked);
        if (QTest::currentTestFailed())
            return;
        for (const QString &kind : kinds)
            QVERIFY2(walked.contains(kind), qPrintable(kind));
    }

    // A screen reader's toggle on the monitoring switch, through the real accessibility bus:
    // the monitor starts (the header says so), and stops again the same way.
    void switchThroughTheAccessibilityBus()
    {
        app->dashboardStateModel().setContentState(DashboardContentState::controlPanel);
        kit::Switch *control = nullptr;
        QTRY_VERIFY((control = [&]() -> kit::Switch * {
            for (auto *s : mainWindow()->findChildren<kit::Switch *>())
                if (s->accessibleName() == QLatin1String("Text Field Monitoring") && s->isVisible())
                    return s;
            return nullptr;
        }()));
        // Not a structured binding: clang (the lint's) cannot capture one in a lambda before 16.
        const std::pair<QString, QStringList> bus = ownAccessibilityBusNames();
        const QString &address = bus.first;
        const QStringList &names = bus.second;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(accessible));
        QString bridge;
        const auto ask = [&](const QString &name, const QString &function, const QStringList &args) {
            return gdbus(QStringList{QStringLiteral("call"), QStringLiteral("--address"), address,
                                     QStringLiteral("--dest"), name, QStringLiteral("--object-path"), path,
                                     QStringLiteral("--method"), QStringLiteral("org.a11y.atspi.Action.") + function} +
                         args);
        };
        QString actions;
        for (const QString &name : names) {
            actions = ask(name, QStringLiteral("GetActions"), {});
            if (actions.startsWith(QLatin1String("([("))) {
                bridge = name;
                break;
            }
        }
        if (bridge.isEmpty())
            QSKIP("the toolkit's bridge is not on the accessibility bus");
        // The first action is the toggle; the picture follows once the monitor has answered.
        QVERIFY2(actions.section(QLatin1Char(','), 0, 0).contains(QLatin1String("oggle")), qPrintable(actions));
        auto *header = shown<DashboardView>(*app)->header();
        const bool wasOn = control->isChecked();
        for (bool on : {!wasOn, wasOn}) {
            ask(bridge, QStringLiteral("DoAction"), {QStringLiteral("0")});
            QTRY_COMPARE(control->isChecked(), on);
            QTRY_COMPARE(header->statusText(), on ? QStringLiteral("Active") : QStringLiteral("Inactive"));
        }
    }

    // Down through the history past two pages read from the backend: the focused card stays
    // in view, the spinner row never takes the focus.
    void downWalksTheHistory()
    {
        const std::shared_ptr<SuggestionDomainService> suggestions = app->mainView()->state().environment().suggestions;
        for (int i = 0; i < 7; ++i)
            awaitTask(suggestions->analyzeText(QStringLiteral("the report need a clearer summary %1").arg(i),
                                               dev::SeedIds::suggestionGroup, dev::SeedIds::team,
                                               QStringLiteral("FIX_GRAMMAR"), QStringLiteral("Mousepad")));
        mainWindow()->resize(1280, 560);
        app->dashboardStateModel().setContentState(DashboardContentState::suggestions);
        SuggestionsView *history = nullptr;
        QTRY_VERIFY((history = shown<SuggestionsView>(*app)) && history->shownArea() == QLatin1String("list"));
        QListView *list = history->listView();
        const int firstRead = history->shownCards();
        QVERIFY(firstRead < 7);
        // Tab to the list, as a person would, then Down.
        for (int i = 0; i < 30 && QApplication::focusWidget() != list; ++i) {
            QWidget *was = QApplication::focusWidget();
            keys({QStringLiteral("Tab")});
            QTRY_VERIFY(QApplication::focusWidget() != was);
        }
        QCOMPARE(QApplication::focusWidget(), list);
        int row = list->currentIndex().row();
        if (row < 0) {
            keys({QStringLiteral("Down")});
            QTRY_VERIFY(list->currentIndex().isValid());
            row = list->currentIndex().row();
        }
        while (row < 6) {
            keys({QStringLiteral("Down")});
            QTRY_VERIFY_WITH_TIMEOUT(list->currentIndex().row() == row + 1, 20000);
            ++row;
            const QModelIndex current = list->currentIndex();
            QCOMPARE(current.data(SuggestionHistoryModel::RowKindRole).value<SuggestionHistoryModel::RowKind>(),
                     SuggestionHistoryModel::RowKind::card);
            QTRY_VERIFY(list->viewport()->rect().contains(
                QPoint(history->cardRect(row).center().x(), qMax(0, history->cardRect(row).top()))));
        }
        QVERIFY(history->shownCards() >= 7);
        saveTestScreenshot(QStringLiteral("history-down-past-two-pages"), windowShot(mainWindow()));
    }

    // Return and Enter press the focused button as Space does; what each did is undone.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("Control Panel") << int(DashboardContentState::settings) << "Control Panel"
                                       << "Return";
        QTest::newRow("Suggestion history") << int(DashboardContentState::controlPanel) << "Suggestion history"
                                            << "KP_Enter";
        QTest::newRow("Settings") << int(DashboardContentState::controlPanel) << "Settings"
                                  << "Return";
        QTest::newRow("user badge") << int(DashboardContentState::controlPanel) << "Ada Lovelace"
                                    << "Return";
        QTest::newRow("Start") << int(DashboardContentState::controlPanel) << "Start"
                               << "Return";
        QTest::newRow("monitoring switch") << int(DashboardContentState::controlPanel) << "Text Field Monitoring"
                                           << "KP_Enter";
        QTest::newRow("analytics switch") << int(DashboardContentState::controlPanel) << "Usage Analytics"
                                          << "Return";
        QTest::newRow("add a type") << int(DashboardContentState::settings) << "Add new suggestion type"
                                    << "Return";
        QTest::newRow("About") << int(DashboardContentState::account) << "About QuillderWaven"
                               << "KP_Enter";
        QTest::newRow("collapse and expand") << int(DashboardContentState::account) << "Collapse sidebar"
                                             << "Return";
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(int, page);
        QFETCH(QString, name);
        QFETCH(QString, key);
        QVERIFY(showPage(DashboardContentState(page)));
        QVERIFY2(tabToNamed(name), qPrintable(name));
        QWidget *button = focused();
        DashboardStateModel &dashboard = app->dashboardStateModel();
        AccessibilityManagerImpl &monitor = app->accessibilityManager();
        const QString tag = QTest::currentDataTag();
        if (tag == QLatin1String("Control Panel") || tag == QLatin1String("Suggestion history") ||
            tag == QLatin1String("Settings") || tag == QLatin1String("user badge")) {
            const DashboardContentState wanted =
                tag == QLatin1String("Control Panel") ? DashboardContentState::controlPanel
                : tag == QLatin1String("Settings")    ? DashboardContentState::settings
                : tag == QLatin1String("user badge")  ? DashboardContentState::account
                                                      : DashboardContentState::suggestions;
            keys({key});
            QTRY_COMPARE(dashboard.contentState(), wanted);
            QCOMPARE(focused(), button); // the sidebar stays
        } else if (tag == QLatin1String("Start")) {
            keys({key});
            QTRY_COMPARE(monitor.monitoringState(), MonitoringState::enabled);
            QTRY_COMPARE(focused()->accessibleName(), QStringLiteral("Stop"));
            keys({QStringLiteral("KP_Enter")});
            QTRY_COMPARE(monitor.monitoringState(), MonitoringState::disabled);
        } else if (tag.endsWith(QLatin1String("switch"))) {
            auto *control = qobject_cast<kit::Switch *>(button);
            QVERIFY(control);
            const bool was = control->isChecked();
            keys({key});
            QTRY_COMPARE(control->isChecked(), !was);
            keys({QStringLiteral("Return")});
            QTRY_COMPARE(control->isChecked(), was);
            if (tag.startsWith(QLatin1String("monitoring")))
                QTRY_COMPARE(monitor.monitoringState(), MonitoringState::disabled);
        } else if (tag == QLatin1String("add a type")) {
            keys({key});
            QVERIFY2(openEditor(), "Return opens no editor");
            keys({QStringLiteral("ctrl+Escape")});
            QVERIFY(noEditor());
            QTRY_COMPARE(focused(), button);
        } else if (tag == QLatin1String("collapse and expand")) {
            keys({key});
            QTRY_VERIFY(dashboard.isSideMenuCollapsed());
            QTRY_VERIFY2(qobject_cast<ChevronButton *>(focused()), qPrintable(describe(focused())));
            keys({QStringLiteral("KP_Enter")});
            QTRY_VERIFY(!dashboard.isSideMenuCollapsed());
        } else if (tag == QLatin1String("About")) {
            keys({key});
            kit::AboutWindow *about = nullptr;
            QTRY_VERIFY((about = [] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *a = qobject_cast<kit::AboutWindow *>(w); a && a->isVisible())
                        return a;
                return static_cast<kit::AboutWindow *>(nullptr);
            }()));
            QTRY_VERIFY(about->isActiveWindow());
            QVERIFY(closeAbout(about));
        }
    }

    // The sidebar collapsed by keyboard: the focus goes to the chevron that takes the toggle's
    // place, drawn there; expanded again, back to the toggle. The next Space acts on what is
    // seen to have the focus, never on a control elsewhere.
    void focusAfterCollapse()
    {
        QVERIFY(showPage(DashboardContentState::controlPanel));
        const bool analytics = analyticsOn();
        QVERIFY(tabToNamed(QStringLiteral("Collapse sidebar")));
        keys({QStringLiteral("space")});
        QTRY_VERIFY(app->dashboardStateModel().isSideMenuCollapsed());
        QTRY_VERIFY2(qobject_cast<ChevronButton *>(focused()), qPrintable(describe(focused())));
        QVERIFY(inView(focused()));
        keep(windowShot(mainWindow()), QStringLiteral("collapsed-by-keyboard"));
        keys({QStringLiteral("space")});
        QTRY_VERIFY(!app->dashboardStateModel().isSideMenuCollapsed());
        QTRY_COMPARE(focused() ? focused()->accessibleName() : QString(), QStringLiteral("Collapse sidebar"));
        QCOMPARE(analyticsOn(), analytics);
    }

    // In the template editor Tab moves on as in a form and Shift+Tab comes back; the template
    // keeps its text. The whole sheet walked round both ways, each control in view (also the
    // Delete button at the foot of the scrolled sections).
    void templateEditorByKeyboard_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new type") << false;
        QTest::newRow("existing type") << true;
    }
    void templateEditorByKeyboard()
    {
        QFETCH(bool, existing);
        QVERIFY(showPage(DashboardContentState::settings));
        if (existing)
            QVERIFY(tabToNamed(QStringLiteral("Edit suggestion type")));
        else
            QVERIFY(tabToNamed(QStringLiteral("Add new suggestion type")));
        keys({QStringLiteral("space")});
        SuggestionTypeEditorView *editor = openEditor();
        QVERIFY(editor);
        auto *templateText = editor->findChild<kit::PromptTemplateEditor *>()->textView();
        QVERIFY(tabTo([&](QWidget *w) { return w == templateText; }));
        keys({QStringLiteral("ctrl+End"), QStringLiteral("x")});
        const QString typed = templateText->toPlainText();
        keys({QStringLiteral("Tab")});
        QTRY_VERIFY2(focused() != templateText, "Tab stays in the template");
        QCOMPARE(templateText->toPlainText(), typed);
        keys({QStringLiteral("shift+Tab")});
        QTRY_COMPARE(focused(), templateText);
        QCOMPARE(templateText->toPlainText(), typed);
        walkBothWays(QStringLiteral("editor-") + QTest::currentDataTag());
        keys({QStringLiteral("ctrl+Escape")});
        QVERIFY(noEditor());
    }

    // A type created by keyboard: the sheet closes and the focus is back where it was, on the
    // page, in view.
    void focusAfterCreate()
    {
        QWidget *page = showPage(DashboardContentState::settings);
        QVERIFY(page);
        QWidget *opener = nullptr;
        createByKeyboard({QStringLiteral("shift+k"), QStringLiteral("e"), QStringLiteral("y"), QStringLiteral("s")},
                         &opener);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2(focused() == opener && inView(opener), qPrintable(describe(focused())));
        keep(windowShot(mainWindow()), QStringLiteral("focus-after-create"));
    }

    // The Delete button at the foot of the sheet's scrolled sections, reached by Shift+Tab
    // from the first field (the sections scrolled to their top): it is brought into view as it
    // takes the focus, never focused out of sight.
    void deleteButtonComesIntoView()
    {
        QVERIFY(showPage(DashboardContentState::settings));
        QVERIFY(tabToNamed(QStringLiteral("Edit suggestion type")));
        keys({QStringLiteral("space")});
        SuggestionTypeEditorView *editor = openEditor();
        QVERIFY(editor);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(focused()));
        QVERIFY(tabTo([](QWidget *w) { return w->accessibleName() == QLatin1String("Delete Suggestion Type"); },
                      QStringLiteral("shift+Tab")));
        (void)QTest::qWaitFor([&] { return inView(focused()); }, 3000);
        keep(windowShot(editor), QStringLiteral("delete-by-shift-tab"));
        QVERIFY2(inView(focused()), "the focused Delete button is out of view");
        keys({QStringLiteral("ctrl+Escape")});
        QVERIFY(noEditor());
    }

    // The type deleted from its sheet by keyboard: the focus lands on the page, in view, on
    // the edit button of the row now in its place (never on the sidebar or the header, never
    // nowhere).
    void focusAfterDelete()
    {
        QWidget *page = showPage(DashboardContentState::settings);
        QVERIFY(page);
        // A type of its own to delete, so that the row runs alone as well as after the others.
        createByKeyboard({QStringLiteral("shift+g"), QStringLiteral("o"), QStringLiteral("n"), QStringLiteral("e")});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabTo([](QWidget *w) {
            return w->accessibleName() == QLatin1String("Edit suggestion type") &&
                   w->accessibleDescription() == QLatin1String("Gone");
        }));
        keys({QStringLiteral("space")});
        SuggestionTypeEditorView *editor = openEditor();
        QVERIFY(editor);
        // Back from the sheet's first field (past the buttons at its foot): the row above
        // asks the Delete button to be in view when it has the focus.
        QVERIFY(tabTo([](QWidget *w) { return w->accessibleName() == QLatin1String("Delete Suggestion Type"); },
                      QStringLiteral("shift+Tab")));
        keys({QStringLiteral("space")});
        QMessageBox *confirmation = nullptr;
        QTRY_VERIFY((confirmation = editor->findChild<QMessageBox *>()) && confirmation->isActiveWindow());
        QVERIFY(tabTo([](QWidget *w) {
            auto *b = qobject_cast<QPushButton *>(w);
            return b && b->text() == QLatin1String("Delete");
        }));
        keys({QStringLiteral("space")});
        QVERIFY(noEditor());
        // The same control of the row now in its place.
        QTRY_VERIFY2(focused() && page->isAncestorOf(focused()) && inView(focused()) &&
                         focused()->accessibleName() == QLatin1String("Edit suggestion type"),
                     qPrintable(describe(focused())));
        for (auto *row : page->findChildren<SuggestionTypeRow *>())
            QVERIFY(row->accessibleName() != QLatin1String("Gone"));
        qInfo("after the delete: %s", qPrintable(describe(focused())));
        keep(windowShot(mainWindow()), QStringLiteral("focus-after-delete"));
    }

    // The desktop refuses the accessibility bus, so "Start" asks for it; granted, "Check
    // Again" starts the monitor and the banner goes: the focus is on the monitoring switch,
    // drawn there, and the next Space acts on it (never on the analytics switch).
    void focusAfterCheckAgain()
    {
        QVERIFY(showPage(DashboardContentState::controlPanel));
        const bool analytics = analyticsOn();
        trust->refused = true;
        QVERIFY(tabToNamed(QStringLiteral("Start")));
        keys({QStringLiteral("space")});
        QTRY_COMPARE(app->accessibilityManager().monitoringState(), MonitoringState::awaitingPermissions);
        QVERIFY(tabToNamed(QStringLiteral("Check Again")));
        keep(windowShot(mainWindow()), QStringLiteral("check-again"));
        trust->refused = false;
        keys({QStringLiteral("space")});
        QTRY_COMPARE(app->accessibilityManager().monitoringState(), MonitoringState::enabled);
        QTRY_VERIFY2(focused() && focused()->accessibleName() == QLatin1String("Text Field Monitoring") &&
                         inView(focused()),
                     qPrintable(describe(focused())));
        keep(windowShot(mainWindow()), QStringLiteral("focus-after-check-again"));
        keys({QStringLiteral("space")});
        QTRY_COMPARE(app->accessibilityManager().monitoringState(), MonitoringState::disabled);
        QCOMPARE(analyticsOn(), analytics);
    }

    // Out and in again by keyboard alone: "Logout" by Return, the login page walked round and
    // "Log me in" by Return; the terms walked round, and Return with the focus on Decline runs
    // the terms' default action, Accept.
    void sessionPagesByKeyboard()
    {
        QVERIFY(showPage(DashboardContentState::account));
        QVERIFY(tabToNamed(QStringLiteral("Logout")));
        keys({QStringLiteral("space")});
        QTRY_VERIFY_WITH_TIMEOUT(app->mainView()->shownRoute() == MainRoute::login, 15000);
        session.server.setProfileTermsAccepted(dev::DevUser().sub, std::nullopt);
        auto *login = qobject_cast<AuthView *>(app->mainView()->shownScreen());
        QVERIFY(login);
        activateWindow(mainWindow()->winId());
        QTRY_VERIFY(mainWindow()->isActiveWindow());
        focusFirst(mainWindow());
        walkBothWays(QStringLiteral("login"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabTo([&](QWidget *w) { return w == login->loginButton(); }));
        keys({QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(app->mainView()->shownRoute() == MainRoute::terms, 30000);
        activateWindow(mainWindow()->winId());
        QTRY_VERIFY(mainWindow()->isActiveWindow());
        auto *terms = qobject_cast<TermsAndConditionsView *>(app->mainView()->shownScreen());
        QVERIFY(terms);
        waitUntilAtRest(terms);
        focusFirst(mainWindow());
        walkBothWays(QStringLiteral("terms"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabTo([&](QWidget *w) { return w == terms->declineButton(); }));
        keys({QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(app->mainView()->shownRoute() == MainRoute::dashboard, 15000);
    }

    // A click on Start and on Stop leaves the button as it looked before: a click draws no
    // focus (the keyboard's focus is drawn once, by the walk above).
    void startStopShowsNoFocusAfterAClick()
    {
        QVERIFY(showPage(DashboardContentState::controlPanel));
        QAbstractButton *button = shown<DashboardView>(*app)->header()->button();
        QVERIFY(tabToNamed(QStringLiteral("Collapse sidebar")));
        const QImage before = settledGrab(onScreen(button));
        click(button);
        QTRY_COMPARE(app->accessibilityManager().monitoringState(), MonitoringState::enabled);
        QTRY_COMPARE(button->text(), QStringLiteral("Stop"));
        click(button);
        QTRY_COMPARE(app->accessibilityManager().monitoringState(), MonitoringState::disabled);
        QTRY_COMPARE(button->text(), QStringLiteral("Start"));
        // Away from it, as a person's hand leaves it.
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove_relative"), QStringLiteral("0"), QStringLiteral("80")});
        const QImage after = settledGrab(onScreen(button), before, 3000);
        keep(after, QStringLiteral("start-after-clicks"));
        QVERIFY2(differing(before, after) < 4,
                 qPrintable(QStringLiteral("%1 pixels differ").arg(differing(before, after))));
    }

    // The collapsed sidebar's chevron lies whole inside the window, its ring and focus too.
    void chevronInsideTheWindow()
    {
        QVERIFY(showPage(DashboardContentState::controlPanel));
        app->dashboardStateModel().setSideMenuCollapsed(true);
        ChevronButton *chevron = nullptr;
        QTRY_VERIFY((chevron = shown<ChevronButton>(*app)));
        QVERIFY(waitUntilAtRest(chevron));
        const QRect at(chevron->mapTo(mainWindow(), QPoint(0, 0)), chevron->size());
        keep(windowShot(mainWindow()), QStringLiteral("collapsed"));
        app->dashboardStateModel().setSideMenuCollapsed(false);
        QVERIFY2(at.top() >= kit::smallSpacing && mainWindow()->rect().contains(at),
                 qPrintable(QStringLiteral("the chevron at %1,%2").arg(at.x()).arg(at.y())));
    }

    // The About window asks for what it can do, closing, and no more: no minimise or maximise
    // function or button in its hints, and the window manager offers no maximising. (openbox
    // still draws its title bar's layout, minimise and an inert maximise among it: no hint
    // takes them away there.)
    void aboutWindowAsksOnlyForClose()
    {
        kit::AboutWindow *about = openAbout();
        QVERIFY(about);
        const QString id = QString::number(about->winId());
        QString actions;
        QTRY_VERIFY((actions = run(QStringLiteral("xprop"),
                                   {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_ALLOWED_ACTIONS")}))
                        .contains(QLatin1String("_NET_WM_ACTION_CLOSE")));
        const QString motif =
            run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_MOTIF_WM_HINTS")});
        QVERIFY(closeAbout(about));
        QVERIFY2(!actions.contains(QLatin1String("MAXIMIZE")), qPrintable(actions));
        // flags, functions, decorations: minimise 0x8 and maximise 0x10 of the functions,
        // 0x20 and 0x40 of the decorations.
        const QStringList fields = motif.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        QVERIFY2(fields.size() >= 3, qPrintable(motif));
        bool ok = false;
        const uint flags = fields[0].trimmed().toUInt(&ok, 16), functions = fields[1].trimmed().toUInt(&ok, 16),
                   decorations = fields[2].trimmed().toUInt(&ok, 16);
        QVERIFY2((flags & 0x1) && !(functions & 0x18), qPrintable(motif));
        QVERIFY2((flags & 0x2) && !(decorations & 0x60), qPrintable(motif));
    }

    // The desktop changes its palette and style while the program runs: every page and window
    // looks as it did, read from the screen (the page's background, a card's text dark on its
    // white, the whole window), the pages shown during the change and those shown after it.
    void lookHoldsThroughADesktopChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("dark palette and another style") << "palette";
        QTest::newRow("qt6ct colour scheme") << "qt6ct";
    }
    void lookHoldsThroughADesktopChange()
    {
        QFETCH(QString, change);
        const QList<DashboardContentState> pages{DashboardContentState::suggestions, DashboardContentState::settings,
                                                 DashboardContentState::account, DashboardContentState::controlPanel};
        QVERIFY(tabToNamed(QStringLiteral("Collapse sidebar"))); // no caret blinking in a shot
        QHash<int, QImage> before;
        for (auto page : pages) {
            QVERIFY(showPage(page));
            before.insert(int(page), windowShot(mainWindow()));
            keep(before.value(int(page)), QStringLiteral("before-%1-page-%2").arg(change).arg(int(page)));
        }
        kit::AboutWindow *about = openAbout();
        QVERIFY(about);
        const QImage aboutBefore = windowShot(about);
        QVERIFY(closeAbout(about));
        // The editor stays open through the change.
        QVERIFY(showPage(DashboardContentState::settings));
        QVERIFY(tabToNamed(QStringLiteral("Add new suggestion type")));
        keys({QStringLiteral("space")});
        SuggestionTypeEditorView *editor = openEditor();
        QVERIFY(editor);
        const QImage editorBefore = windowShot(editor);
        keep(editorBefore, QStringLiteral("before-%1-editor").arg(change));

        const int changes = themeChanges.seen;
        if (change == QLatin1String("palette")) {
            QPalette dark(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
            dark.setColor(QPalette::WindowText, Qt::white);
            dark.setColor(QPalette::Text, Qt::white);
            dark.setColor(QPalette::ButtonText, Qt::white);
            QApplication::setPalette(dark);
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
        } else {
            writeQt6ct(QStringLiteral("Windows"), QStringLiteral("/usr/share/qt6ct/colors/darker.conf"));
            QTRY_VERIFY_WITH_TIMEOUT(themeChanges.seen > changes, 20000);
        }
        // Every fault is told, not only the first; the desktop's look is taken back at the end.
        QStringList faults;
        const auto check = [&](bool ok, const QString &fault) {
            if (!ok)
                faults << fault;
        };
        (void)QTest::qWaitFor([] { return QApplication::style()->name().toLower() == QLatin1String("fusion"); }, 5000);
        check(QApplication::style()->name().toLower() == QLatin1String("fusion"),
              QStringLiteral("the style is ") + QApplication::style()->name());
        const QImage editorAfter = windowShot(editor);
        keep(editorAfter, QStringLiteral("after-%1-editor").arg(change));
        // As it was but for a caret's blink.
        qInfo("the editor: %d pixels differ", differing(editorBefore, editorAfter));
        check(differing(editorBefore, editorAfter) < 60,
              QStringLiteral("the editor: %1 pixels differ").arg(differing(editorBefore, editorAfter)));
        keys({QStringLiteral("ctrl+Escape")});
        QVERIFY(noEditor());
        QVERIFY((about = openAbout()));
        const QImage aboutAfter = windowShot(about);
        keep(aboutAfter, QStringLiteral("after-%1-about").arg(change));
        check(differing(aboutBefore, aboutAfter) < 60,
              QStringLiteral("the About window: %1 pixels differ").arg(differing(aboutBefore, aboutAfter)));
        QVERIFY(closeAbout(about));
        QVERIFY(tabToNamed(QStringLiteral("Collapse sidebar"))); // where the focus was for the shots before

        // The settings page was shown during the change; the others are built after it.
        for (auto page : QList<DashboardContentState>{DashboardContentState::settings} + pages) {
            QWidget *shownPage = showPage(page);
            QVERIFY(shownPage);
            const QImage after = windowShot(mainWindow());
            const QString name = QStringLiteral("after-%1-page-%2").arg(change).arg(int(page));
            keep(after, name);
            // The page's background, at its bottom left corner, beside the cards.
            const QPoint corner = shownPage->mapTo(mainWindow(), QPoint(3, shownPage->height() - 4));
            check(near(after.pixel(corner), kit::palette::contentBackground().rgb()),
                  name + QStringLiteral(": the page's background is ") + rgbText(after.pixel(corner)));
            // A card's text: dark ink on a white card.
            QRect card;
            if (auto *history = qobject_cast<SuggestionsView *>(shownPage); history && history->shownCards() > 0)
                card = QRect(history->listView()->viewport()->mapTo(mainWindow(), history->cardRect(0).topLeft()),
                             history->cardRect(0).size());
            for (auto *label : shownPage->findChildren<QLabel *>()) {
                if (!card.isEmpty())
                    break;
                if (label->isVisible() && !label->text().isEmpty() &&
                    (qobject_cast<kit::RoundedPanel *>(label->parentWidget()) ||
                     qobject_cast<SuggestionTypeRow *>(label->parentWidget())))
                    card = QRect(label->mapTo(mainWindow(), QPoint(0, 0)), label->size());
            }
            check(!card.isEmpty(), name + QStringLiteral(": no card"));
            const auto [light, dark] = lightestAndDarkest(after.copy(card));
            check(card.isEmpty() || (light > 235 && dark < 110),
                  name + QStringLiteral(": a card's text %1 on %2").arg(dark).arg(light));
            if (auto *settings = shownPage->findChild<ProgramSettingsView *>()) {
                QLineEdit *field = settings->backendField();
                const QPoint inField = field->mapTo(mainWindow(), QPoint(field->width() - 6, field->height() / 2));
                check(qGray(after.pixel(inField)) > 245,
                      name + QStringLiteral(": the address field is ") + rgbText(after.pixel(inField)));
            }
            const int changed = differing(before.value(int(page)), after);
            qInfo("%s: %d pixels differ", qPrintable(name), changed);
            check(changed < 60, name + QStringLiteral(": %1 pixels differ from before").arg(changed));
        }
        // As it was before the next row.
        if (change == QLatin1String("qt6ct")) {
            const int back = themeChanges.seen;
            writeQt6ct(QStringLiteral("Fusion"), QString());
            QTRY_VERIFY_WITH_TIMEOUT(themeChanges.seen > back, 20000);
        } else if (!faults.isEmpty()) {
            kit::applyApplicationLook();
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // Ctrl+Q quits from every window of the program, also while the template editor is open.
    // (Last: the program has been asked to end.)
    void quitFromTheEditor()
    {
        QVERIFY(showPage(DashboardContentState::settings));
        QVERIFY(tabToNamed(QStringLiteral("Add new suggestion type")));
        keys({QStringLiteral("space")});
        QVERIFY(openEditor());
        QVERIFY(!quitRequested());
        keys({QStringLiteral("ctrl+q")});
        QTRY_VERIFY(quitRequested());
    }
};

// As on a desktop that themes Qt with qt6ct: its plug-in loaded, with its own settings.
int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORMTHEME", "qt6ct");
    if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        writeQt6ct(QStringLiteral("Fusion"), QString());
    return runProgramTest<KeyboardTest>(argc, argv);
}
#include "tst_keyboard.moc"
