// The signed-in program by keyboard alone, in the real main window on the test desktop against
// the development backend: Tab walks every page's controls in the order they are seen, each
// showing the focus; Down walks the history past the pages read; the window is on every
// workspace; the light look holds through a change of the desktop's palette and style.
// Pictures go to the build folder's test-screenshots/ (tests/support/Screenshots.h).
#include "RoadSession.h"
#include "app/MainApp.h"
#include "services/DefaultRegistrations.h"
#include "services/SuggestionDomainService.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardSidebarView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/DisplayComponents.h"
#include "ui/dashboard/UserInfoView.h"
#include "ui/dashboard/pages/SuggestionHistoryModel.h"
#include "ui/dashboard/pages/SuggestionsView.h"
#include "ui/kit/Style.h"
#include "ui/kit/WindowLook.h"
#include "ui/session/MainView.h"
#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QDir>
#include <QListView>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

using namespace qw;
using namespace qw::test;

namespace {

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

// What kind of control a person sees: the names the walk reports.
QString kindOf(const QWidget *w)
{
    if (qobject_cast<const LabelButton *>(w))
        return QStringLiteral("page button");
    if (qobject_cast<const UserInfoView *>(w))
        return QStringLiteral("user badge");
    if (qobject_cast<const kit::Switch *>(w))
        return QStringLiteral("switch");
    if (qobject_cast<const QListView *>(w))
        return QStringLiteral("list");
    if (qobject_cast<const QToolButton *>(w))
        return QStringLiteral("tool button");
    if (qobject_cast<const QAbstractButton *>(w))
        return QStringLiteral("button");
    return QString::fromLatin1(w->metaObject()->className());
}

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
    return app.mainView() ? app.mainView()->findChild<T *>() : nullptr;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
    RoadSession session;
    std::unique_ptr<MainApp> app;
    QStringList launchLines; // the delegate's lines while the program started

    QWidget *mainWindow() const { return app->mainView()->window(); }

    // Tab from control to control until the focus comes back round; each kind of control once
    // on a picture, and the focus drawn on every control (its area differs from before).
    QStringList walkByTab(const QString &page)
    {
        QWidget *window = mainWindow();
        QStringList walked;
        QSet<QString> pictured;
        QList<QWidget *> seen;
        QImage before = windowShot(window);
        for (int step = 0; step < 60; ++step) {
            QWidget *was = QApplication::focusWidget();
            keys({QStringLiteral("Tab")});
            if (!QTest::qWaitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget() != was; },
                                 5000))
                break; // one control only
            QWidget *now = QApplication::focusWidget();
            if (seen.contains(now))
                break; // round once
            seen << now;
            const QString kind = kindOf(now);
            walked << kind + QLatin1Char(':') + now->accessibleName();
            const QImage after = windowShot(window);
            const QRect area(now->mapTo(window, QPoint(0, 0)), now->size());
            const int changed = differing(before.copy(area), after.copy(area));
            if (!pictured.contains(kind)) {
                pictured << kind;
                saveTestScreenshot(QStringLiteral("tab-%1-%2").arg(page, QString(kind).replace(QLatin1Char(' '), '-')),
                                   after);
            }
            // A list's focus is its current card's, which may be none yet.
            if (!qobject_cast<QListView *>(now) && changed < qMin(area.width(), 12)) {
                QTest::qFail(qPrintable(QStringLiteral("no focus drawn on %1 \"%2\" (%3 pixels)")
                                            .arg(kind, now->accessibleName())
                                            .arg(changed)),
                             __FILE__, __LINE__);
                return walked;
            }
            before = after;
        }
        // The order seen: the sidebar from top to bottom, then the page from top to bottom.
        auto *sidebar = shown<DashboardSidebarView>(*app);
        auto inSidebar = [&](QWidget *w) { return sidebar && sidebar->isAncestorOf(w); };
        // The walk began wherever the focus was: the round is read from the sidebar's first.
        qsizetype top = -1;
        for (qsizetype i = 0; i < seen.size(); ++i)
            if (inSidebar(seen[i]) &&
                (top < 0 || seen[i]->mapTo(window, QPoint(0, 0)).y() < seen[top]->mapTo(window, QPoint(0, 0)).y()))
                top = i;
        if (top > 0)
            std::rotate(seen.begin(), seen.begin() + top, seen.end());
        QPoint last(-1, -1);
        bool inPage = false;
        for (QWidget *w : std::as_const(seen)) {
            const bool side = inSidebar(w);
            const QPoint at = w->mapTo(window, QPoint(0, 0));
            if (!side && !inPage) {
                inPage = true;
                last = QPoint(-1, -1);
            }
            const bool ordered = !(side && inPage) && (at.y() >= last.y() - 4 || at.x() > last.x());
            if (!ordered) {
                QTest::qFail(qPrintable(QStringLiteral("%1 \"%2\" comes before what is seen above it")
                                            .arg(kindOf(w), w->accessibleName())),
                             __FILE__, __LINE__);
                return walked;
            }
            last = at;
        }
        return walked;
    }

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        QVERIFY2(session.listen(), "the development backend could not listen");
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

    // Tab alone on the control panel (with the program settings) and on the settings page
    // (the templates): every kind of control takes the focus and shows it.
    void tabWalksThePages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("control panel") << int(DashboardContentState::controlPanel)
                                       << QStringList{"page button", "user badge", "switch", "button"};
        QTest::newRow("settings") << int(DashboardContentState::settings)
                                  << QStringList{"page button", "user badge", "switch"};
        QTest::newRow("account") << int(DashboardContentState::account) << QStringList{"page button", "user badge"};
    }
    void tabWalksThePages()
    {
        QFETCH(int, page);
        QFETCH(QStringList, kinds);
        auto *dashboard = shown<DashboardView>(*app);
        QVERIFY(dashboard);
        app->dashboardStateModel().setContentState(DashboardContentState(page));
        QTRY_VERIFY(mainWindow()->isActiveWindow());
        const QStringList walked = walkByTab(QTest::currentDataTag());
        if (QTest::currentTestFailed())
            return;
        qInfo("Tab order: %s", qPrintable(walked.join(QStringLiteral(" > "))));
        for (const QString &kind : kinds)
            QVERIFY2(std::any_of(walked.begin(), walked.end(),
                                 [&](const QString &w) { return w.startsWith(kind + QLatin1Char(':')); }),
                     qPrintable(kind));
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

    // The desktop changes its palette and style while the program runs (a dark theme chosen):
    // the light look comes back on every page.
    void lightLookHoldsThroughADesktopChange()
    {
        QPalette dark(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Text, Qt::white);
        QApplication::setPalette(dark);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
        QTRY_COMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        QTRY_VERIFY(QApplication::palette() == kit::applicationPalette());
        for (auto page : {DashboardContentState::controlPanel, DashboardContentState::settings,
                          DashboardContentState::suggestions}) {
            app->dashboardStateModel().setContentState(page);
            saveTestScreenshot(QStringLiteral("after-theme-change-%1").arg(int(page)), windowShot(mainWindow()));
        }
    }
};

int main(int argc, char *argv[]) { return runProgramTest<KeyboardTest>(argc, argv); }
#include "tst_keyboard.moc"
