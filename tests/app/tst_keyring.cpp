// The real program on the test desktop with its keyring locked at start: the main window comes
// while the unlock prompt is open, a termination signal ends the program at once also then and
// leaves the keyring daemon running (its prompt with it, for the user),
// "Cancel" on the prompt signs the user out without a second prompt, and the password given in
// the prompt lets the start go on.
#include "../accessibility/DesktopSession.h"
#include "core/Constants.h"
#include "core/Keychain.h"
#include "core/LibsecretBackend.h"
#include "domain/UserAPIResponse.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace qw;
using namespace qw::test;

namespace {
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kPassword = QStringLiteral("qw-test-desktop"); // the test desktop's keyring

bool collectionLocked()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kSecrets, kLogin, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(get);
    return reply.isValid() && reply.value().variant().toBool();
}

bool lockCollection()
{
    QDBusMessage lock =
        QDBusMessage::createMethodCall(kSecrets, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
    return reply.type() == QDBusMessage::ReplyMessage && collectionLocked();
}

// Who answers for the Secret Service on the bus; empty when nobody does. Asked without
// starting a new one: a daemon that died must show as gone.
QString secretsOwner()
{
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << kSecrets;
    const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(ask);
    return reply.isValid() ? reply.value() : QString();
}

// The service answers a call of its own interface.
bool secretsAnswer()
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(kSecrets, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Service") << QStringLiteral("Collections");
    get.setAutoStartService(false);
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(get);
    return reply.isValid();
}

// The first visible window whose class or name (`by`) matches, 0 when none shows.
quint64 visibleWindow(const QString &by, const QString &pattern)
{
    const QStringList ids =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), by, pattern}, 3000)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return ids.isEmpty() ? 0 : ids.first().trimmed().toULongLong();
}

// The unlock prompt's window (gcr-prompter), 0 when none shows.
quint64 promptWindow() { return visibleWindow(QStringLiteral("--class"), QStringLiteral("gcr-prompter")); }

quint64 mainWindow() { return visibleWindow(QStringLiteral("--name"), QStringLiteral("^QuillderWaven$")); }

// The program as the desktop starts it, its log of the session's outcome kept.
struct Product {
    QProcess process;
    QString log;
    Product()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("org.quillderwaven.QuillderWaven.SplashView.debug=true"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { log += QString::fromUtf8(process.readAllStandardError()); });
        process.start(QStringLiteral(QW_PRODUCT), {});
    }
    ~Product()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // SIGTERM, then its exit read from the process; the time it took is returned (-1: it did not end).
    qint64 terminate(int boundMs)
    {
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(boundMs))
            return -1;
        const qint64 took = t.elapsed();
        log += QString::fromUtf8(process.readAllStandardError());
        return took;
    }
    // Ended with status 0; a sanitizer's report at exit makes it 1. Otherwise its whole log goes
    // to stderr: a failure's message is cut short, and the report's stacks are at its end.
    bool endedCleanly() const
    {
        const bool clean = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit &&
                           process.exitCode() == 0;
        if (!clean)
            std::fputs(qPrintable(log), stderr);
        return clean;
    }
};
} // namespace

class KeyringTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        // A sign-in record without a refresh token: once read, the start ends on the sign-in
        // screen without a backend. With items in it, a locked collection prompts.
        LibsecretBackend secrets;
        UserAPIResponse record;
        record.id = QStringLiteral("auth0|keyring-test");
        record.firstName = QStringLiteral("Test");
        record.lastName = QStringLiteral("User");
        record.accessToken = QStringLiteral("at-keyring");
        record.createdAt = record.updatedAt = QDateTime::currentDateTimeUtc();
        const QString account = accountText(KeychainManagerKey::userCredentials);
        secrets.remove(config::appDisplayName(), account);
        QCOMPARE(secrets.add(config::appDisplayName(), account, record.toJson()), KeychainStatus::success);
        // The key too: the store asks for it as it opens, before the window.
        const QString keyAccount = accountText(KeychainManagerKey::encryptionToken);
        secrets.remove(config::appDisplayName(), keyAccount);
        QCOMPARE(secrets.add(config::appDisplayName(), keyAccount, QByteArray(32, 'k')), KeychainStatus::success);
        QVERIFY2(lockCollection(), "the test desktop's keyring could not be locked");
    }

    void cleanupTestCase()
    {
        if (collectionLocked())
            return; // left locked: a later test would meet the prompt
        LibsecretBackend secrets;
        secrets.remove(config::appDisplayName(), accountText(KeychainManagerKey::userCredentials));
        secrets.remove(config::appDisplayName(), accountText(KeychainManagerKey::encryptionToken));
    }

    void windowShowsWhileThePromptIsOpenAndTerminationEndsIt()
    {
        const QString owner = secretsOwner();
        QVERIFY(!owner.isEmpty());
        Product product;
        QVERIFY(product.process.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(promptWindow(), "no unlock prompt appeared", 20000);
        // The program's window is there while the prompt waits for its answer.
        QTRY_VERIFY2_WITH_TIMEOUT(mainWindow(), "the main window waits for the unlock prompt", 20000);
        QVERIFY(promptWindow());
        QVERIFY(collectionLocked());
        const qint64 took = product.terminate(3000);
        QVERIFY2(took >= 0, "SIGTERM did not end the program while the prompt was open");
        qInfo("Ended %lld ms after SIGTERM", took);
        QVERIFY2(product.endedCleanly(), "the program did not end cleanly (its log is above)");
        // The service every program of the session shares is still the same one, answering;
        // the prompt it showed stays with it, for the user, who cancels it.
        QVERIFY2(secretsAnswer(), "the Secret Service no longer answers");
        QCOMPARE(secretsOwner(), owner);
        const quint64 prompt = promptWindow();
        QVERIFY2(prompt, "the unlock prompt went with the program");
        activateWindow(prompt);
        keys({QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!promptWindow(), 10000);
        QVERIFY2(secretsAnswer(), "the Secret Service no longer answers");
        QCOMPARE(secretsOwner(), owner);
        QVERIFY(collectionLocked());
    }

    void cancelOnThePromptIsASignOut()
    {
        Product product;
        QVERIFY(product.process.waitForStarted());
        quint64 prompt = 0;
        QTRY_VERIFY2_WITH_TIMEOUT((prompt = promptWindow()) != 0, "no unlock prompt appeared", 20000);
        activateWindow(prompt);
        keys({QStringLiteral("Escape")});
        QTRY_VERIFY2_WITH_TIMEOUT(product.log.contains(QLatin1String("Session validation result: loggedOut")),
                                  qPrintable(product.log), 20000);
        QVERIFY(product.log.contains(QLatin1String("Unlocking the keychain was dismissed")));
        QVERIFY(mainWindow());
        // The answer stands: no prompt comes back by itself.
        QVERIFY2(!QTest::qWaitFor([] { return promptWindow() != 0; }, 2000), "a new unlock prompt appeared");
        QVERIFY(product.terminate(3000) >= 0);
        QVERIFY2(product.endedCleanly(), "the program did not end cleanly (its log is above)");
    }

    void passwordOnThePromptLetsTheStartGoOn()
    {
        Product product;
        QVERIFY(product.process.waitForStarted());
        quint64 prompt = 0;
        QTRY_VERIFY2_WITH_TIMEOUT((prompt = promptWindow()) != 0, "no unlock prompt appeared", 20000);
        activateWindow(prompt);
        run(QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), kPassword});
        keys({QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(!collectionLocked(), 20000);
        // The stored record was read: without a refresh token it is no session.
        QTRY_VERIFY2_WITH_TIMEOUT(product.log.contains(QLatin1String("Session validation result: loggedOut")),
                                  qPrintable(product.log), 20000);
        QVERIFY(!product.log.contains(QLatin1String("Unlocking the keychain was dismissed")));
        QVERIFY(product.terminate(3000) >= 0);
        QVERIFY2(product.endedCleanly(), "the program did not end cleanly (its log is above)");
    }
};

QTEST_MAIN(KeyringTest)
#include "tst_keyring.moc"
