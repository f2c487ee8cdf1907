// The whole road on the test desktop, driven as a user would (X input through xdotool):
// sign in, accept the terms, press Start, select a word in mousepad, click the floating
// button, choose a template, wait for the rewrite and accept or keep it. The result is read
// back from mousepad's saved file.
#include "../accessibility/DesktopSession.h"
#include "DevServer.h"
#include "qw/BuildSettings.h"
#include "app/MainApp.h"
#include "backend/AuthenticationManager.h"
#include "services/DefaultRegistrations.h"
#include "services/ProfileDomainService.h"
#include "services/ServiceEnvironment.h"
#include "services/SuggestionDomainService.h"
#include "support/AwaitTask.h"
#include "support/TestBrowser.h"
#include "ui/action/ActionView.h"
#include "ui/dashboard/DashboardView.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace qw;
using namespace qw::test;

namespace {
// The desktop's web browser: approves the sign-in at the development provider at once.
class BrowserStandIn : public QObject {
    Q_OBJECT
public slots:
    void openUrl(const QUrl &url) { browser.open(url); }

public:
    TestBrowser browser;
};

void click(const QPoint &global)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
}
void click(QWidget *w) { click(w->mapToGlobal(w->rect().center())); }

qint64 focusedPid()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")})
        .trimmed()
        .toLongLong();
}

QByteArray png()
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
} // namespace

class RoadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh) with the accessibility bus");
        // The default build settings point the whole application at the development backend.
        QVERIFY2(m_server.listen(QW_SETTING_DEV_PORT) == QW_SETTING_DEV_PORT, "the development backend's port is taken");
        DependencyContainer::setDefaultRegistrar(registerDefaults);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "openUrl");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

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

        MainApp app;
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.overlayStateModel().isActionConfigured(), 5000);

        // Sign in and accept the terms.
        auto auth = AuthenticationManagerImpl::shared();
        QCOMPARE(awaitTask(auth->login()).state, AuthState::Case::acceptTerms);
        QVERIFY(m_browser.browser.opened.size() == 1);
        ServiceEnvironmentValues services;
        QVERIFY(awaitTask(services.profileDomainService()->acceptTerms()).model.acceptedTerms);
        QVERIFY(awaitTask(services.suggestionDomainService()->reloadSuggestionTypes()));

        // Start.
        auto *dashboard = app.mainWindowContent()->findChild<DashboardView *>();
        QVERIFY(dashboard);
        QTRY_VERIFY_WITH_TIMEOUT(dashboard->header()->button()->isVisible(), 5000);
        QCOMPARE(dashboard->header()->buttonText(), QStringLiteral("Start"));
        click(dashboard->header()->button());
        QTRY_VERIFY_WITH_TIMEOUT(app.accessibilityManager().monitoringState() == MonitoringState::enabled, 5000);

        // What the clipboard held before: a text and an image.
        auto *mime = new QMimeData;
        mime->setText(QStringLiteral("clipboard from before"));
        mime->setData(QStringLiteral("image/png"), png());
        QGuiApplication::clipboard()->setMimeData(mime);

        const QString fixGrammar = dev::DevServer::rewrite(QStringLiteral("FIX_GRAMMAR"), QStringLiteral("brave"));
        QVERIFY(fixGrammar != QLatin1String("brave"));
        runOnce(app, editor, editorWindow, QStringLiteral("Fix Grammar"), true);
        keys({QStringLiteral("ctrl+s")});
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path), QStringLiteral("hello %1 world\nsecond line\n").arg(fixGrammar), 5000);

        // The clipboard's earlier text and image are both back.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("clipboard from before"), 5000);
        const QMimeData *now = QGuiApplication::clipboard()->mimeData();
        QVERIFY2(now->formats().contains(QStringLiteral("image/png")), qPrintable(now->formats().join(QLatin1Char(','))));
        QImage back;
        QVERIFY(back.loadFromData(now->data(QStringLiteral("image/png")), "PNG"));
        QCOMPARE(back.pixelColor(2, 2), QColor(Qt::red));

        // "Keep Original" leaves the text as it is.
        runOnce(app, editor, editorWindow, QStringLiteral("Simplify"), false);
        keys({QStringLiteral("ctrl+s")});
        QTest::qWait(500);
        QCOMPARE(readFile(path), QStringLiteral("hello %1 world\nsecond line\n").arg(fixGrammar));
    }

private:
    // Selects the second word of the first line, opens the menu on it, chooses `template`
    // and accepts or keeps the answer; the keyboard focus stays in the editor throughout.
    void runOnce(MainApp &app, App &editor, quint64 editorWindow, const QString &templateName, bool accept)
    {
        activateWindow(editorWindow);
        keys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+Right"), QStringLiteral("ctrl+Right"),
              QStringLiteral("ctrl+shift+Left")});
        QTRY_VERIFY_WITH_TIMEOUT(app.overlayStateModel().elementInfo().has_value(), 5000);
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
        }(), 5000);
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

    dev::DevServer m_server;
    BrowserStandIn m_browser;
};

QTEST_MAIN(RoadTest)
#include "tst_road.moc"
