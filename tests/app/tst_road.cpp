// The whole road on the test desktop against the development backend, driven as a user would
// (X input through xdotool): the login page's button through the test browser, the terms
// accepted, Start on the dashboard, a word selected in mousepad, the floating button, a
// template, the rewrite accepted or kept (read back from mousepad's saved file).
#include "../accessibility/DesktopSession.h"
#include "AnalyticsSinks.h"
#include "DevServer.h"
#include "app/MainApp.h"
#include "app/MainView.h"
#include "backend/AuthenticationManager.h"
#include "backend/UserNetworkService.h"
#include "core/Constants.h"
#include "domain/User.h"
#include "domain/Profile.h"
#include "services/DefaultRegistrations.h"
#include "services/ProfileDomainService.h"
#include "services/UserDomainService.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"
#include "support/TestBrowser.h"
#include "ui/screens/AccountButtonStyle.h"
#include "ui/screens/AccountView.h"
#include "ui/screens/AuthView.h"
#include "ui/screens/TermsAndConditionsView.h"
#include "ui/action/ActionView.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardView.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QLabel>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace qw;
using namespace qw::test;

namespace {
// A person's click: the pointer moved onto the widget's centre and the button pressed.
void click(QWidget *widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
}

qint64 focusedPid()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")})
        .trimmed()
        .toLongLong();
}

QByteArray redSquarePng()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool keychainEmpty()
{
    try {
        KeychainManagerImpl::shared()->loadUserCredentials();
        return false;
    } catch (const std::exception &) {
        return true;
    }
}
} // namespace

class RoadTest : public QObject {
    Q_OBJECT
    devserver::AnalyticsSinks sinks;
    dev::DevServer server;

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        sinks.registerRoutes(server.httpServer());
        // The port the default build settings point at; desktop tests run one at a time.
        QVERIFY2(server.listen(quint16(config::devServerPort())), "the development backend's port is taken");
    }

    void acceptAndKeepInMousepad()
    {
        QDir().mkpath(QStringLiteral("screenshots"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("note.txt"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("hello brave world\nsecond line\n");
        }
        App editor(QStringLiteral("mousepad"), {path});
        const quint64 editorWindow = waitForWindow(editor.pid());
        QVERIFY(editorWindow);

        installTestBrowser();
        MainApp app;
        app.setServices(servicesSignedInThrough());
        app.start();
        signIn(app);
        if (QTest::currentTestFailed())
            return;

        // Start.
        auto *dashboard = app.mainView()->findChild<DashboardView *>();
        QVERIFY(dashboard);
        QTRY_VERIFY_WITH_TIMEOUT(dashboard->header()->button()->isVisible(), 5000);
        QCOMPARE(dashboard->header()->buttonText(), QStringLiteral("Start"));
        QTest::qWait(300);
        click(dashboard->header()->button());
        QTRY_VERIFY_WITH_TIMEOUT(app.accessibilityManager().monitoringState() == MonitoringState::enabled, 5000);

        // What the clipboard held before: a text and an image.
        auto *mime = new QMimeData;
        mime->setText(QStringLiteral("clipboard from before"));
        mime->setData(QStringLiteral("image/png"), redSquarePng());
        QGuiApplication::clipboard()->setMimeData(mime);

        const QString fixGrammar = dev::DevServer::rewrite(QStringLiteral("FIX_GRAMMAR"), QStringLiteral("brave"));
        QVERIFY(fixGrammar != QLatin1String("brave"));
        chooseAndFinish(app, editor, editorWindow, QStringLiteral("brave"), QStringLiteral("Fix Grammar"), true);
        if (QTest::currentTestFailed())
            return;
        keys({QStringLiteral("ctrl+s")});
        const QString rewritten = QStringLiteral("hello %1 world\nsecond line\n").arg(fixGrammar);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path), rewritten, 5000);

        // The clipboard's earlier text and image are both back.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("clipboard from before"), 5000);
        const QMimeData *now = QGuiApplication::clipboard()->mimeData();
        QVERIFY2(now->formats().contains(QStringLiteral("image/png")), qPrintable(now->formats().join(QLatin1Char(','))));
        QImage back;
        QVERIFY(back.loadFromData(now->data(QStringLiteral("image/png")), "PNG"));
        QCOMPARE(back.pixelColor(2, 2), QColor(Qt::red));

        // "Keep Original" leaves the text as it is.
        // The word is now the accepted rewrite; a word step leaves its closing punctuation out.
        const QString rewrittenWord = QString(fixGrammar).remove(QRegularExpression(QStringLiteral("\\W+$")));
        chooseAndFinish(app, editor, editorWindow, rewrittenWord, QStringLiteral("Simplify"), false);
        if (QTest::currentTestFailed())
            return;
        keys({QStringLiteral("ctrl+s")});
        QTest::qWait(500);
        QCOMPARE(readFile(path), rewritten);
    }

private:
    // The provider's sign-in page is opened in the test browser, which approves at once.
    static std::shared_ptr<TestBrowser> installTestBrowser()
    {
        DependencyContainer &c = DependencyContainer::shared();
        auto browser = std::make_shared<TestBrowser>();
        c.registerFactory<UserNetworkService>([&c, browser] {
            return std::make_shared<UserNetworkServiceImpl>(c, [browser] {
                return std::make_shared<IdentityProviderClient>(IdentityProviderSettings::fromBuildSettings(), browser,
                                                                QtNetworkSession::shared());
            });
        });
        return browser;
    }
    static ViewEnvironment servicesSignedInThrough()
    {
        ViewEnvironment services = ViewEnvironment::withDefaultServices();
        services.authentication = std::make_shared<AuthenticationManagerImpl>(DependencyContainer::shared());
        return services;
    }

    // The login page's button, then the terms' Accept: the dashboard shows.
    void signIn(MainApp &app)
    {
        QTRY_VERIFY_WITH_TIMEOUT(app.mainView() && app.mainView()->shownRoute() == MainRoute::login, 15000);
        auto *login = qobject_cast<AuthView *>(app.mainView()->shownScreen());
        QVERIFY(login);
        QTest::qWait(300);
        click(login->loginButton());
        // The terms are asked for until the backend has recorded them once.
        QTRY_VERIFY_WITH_TIMEOUT(app.mainView()->shownRoute() == MainRoute::terms
                                     || app.mainView()->shownRoute() == MainRoute::dashboard,
                                 15000);
        QVERIFY(!keychainEmpty());
        if (app.mainView()->shownRoute() == MainRoute::terms) {
            auto *terms = qobject_cast<TermsAndConditionsView *>(app.mainView()->shownScreen());
            QVERIFY(terms);
            QTest::qWait(300);
            click(terms->acceptButton());
        }
        QTRY_COMPARE_WITH_TIMEOUT(app.mainView()->shownRoute(), MainRoute::dashboard, 15000);
    }

    // Selects the second word of the first line, opens the menu on it, chooses the template
    // and accepts or keeps the answer; the keyboard focus stays in the editor throughout.
    void chooseAndFinish(MainApp &app, App &editor, quint64 editorWindow, const QString &word,
                         const QString &templateName, bool accept)
    {
        activateWindow(editorWindow);
        keys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+Right"), QStringLiteral("ctrl+Right"),
              QStringLiteral("ctrl+shift+Left")});
        QTRY_VERIFY_WITH_TIMEOUT(app.overlayStateModel().elementInfo().has_value(), 5000);
        QCOMPARE(app.overlayStateModel().elementInfo()->text, word);
        QTest::qWait(300);
        ActionView *menu = app.actionWindowContent()->actionView();
        QVERIFY(menu);
        click(menu->idleButton());
        QTRY_COMPARE_WITH_TIMEOUT(app.overlayStateModel().actionToolState(), ActionToolState::options, 3000);
        QTest::qWait(300);   // placed and grown
        QCOMPARE(focusedPid(), editor.pid());

        HoverHighlightButton *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (HoverHighlightButton *r : menu->suggestionRows())
                if (r->accessibleName() == templateName)
                    row = r;
            return row != nullptr;
        }(), 10000);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("screenshots/road_options.png"));
        click(row);
        QTRY_COMPARE_WITH_TIMEOUT(app.overlayStateModel().actionToolState(), ActionToolState::action, 10000);
        QTest::qWait(300);
        QCOMPARE(focusedPid(), editor.pid());

        click(accept ? menu->agreeButton() : menu->keepButton());
        QTRY_COMPARE_WITH_TIMEOUT(app.overlayStateModel().actionToolState(), ActionToolState::idle, 10000);
        QVERIFY2(!menu->state().injectionError(), qPrintable(menu->state().injectionError().value_or(QString())));
        QTest::qWait(1000);   // the clipboard is given back after the paste
        QCOMPARE(focusedPid(), editor.pid());
    }
};

int main(int argc, char *argv[])
{
    DependencyContainer::setDefaultRegistrar(registerDefaults);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    RoadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_road.moc"
