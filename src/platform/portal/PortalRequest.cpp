/*
 * Turns portal calls that answer in two parts, a method reply and a later Response signal, into
 * one awaitable result. request() makes a token, works out from it the object path the signal will
 * come from, subscribes a listener there and only then sends the call. What comes back is the
 * listener's answer, a timeout, or the default Response with code 2 where listening or the call
 * itself failed. interfaceVersion() is a plain property read that needs no Request object.
 */
#include "PortalRequest.h"

#include "core/Logging.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QRandomGenerator>

QW_LOGGING_CATEGORY(lcPortal, "Portal")

namespace qw::portal {

namespace {
const QString handleTokenKey = QStringLiteral("handle_token");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString responseSignal = QStringLiteral("Response");
const QString closeMethod = QStringLiteral("Close");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString getMethod = QStringLiteral("Get");
const QString versionProperty = QStringLiteral("version");
const QString requestPathForm = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2");
} // namespace

void ResponseListener::receive(uint code, const QVariantMap &results)
{
    // The first answer stands: a second signal must not change a response the waiting coroutine
    // may already have read.
    if (answered)
        return;
    // All three are set before received() goes out, since the coroutine it resumes reads them.
    answered = true;
    response.code = code;
    response.results = results;
    emit received();
}

QString newToken(const char *prefix)
{
    // The 32-bit number is padded to eight hex digits: 0x1a2b after the prefix qw gives
    // qw00001a2b.
    return QStringLiteral("%1%2")
        .arg(QLatin1String(prefix))
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QCoro::Task<Response> request(QDBusConnection bus, QString interface, QString method, QVariantList arguments,
                              std::chrono::milliseconds limit)
{
    const QString token = newToken("qw");
    // The last argument has to be the options map: it is taken off here and put back with the
    // token added. An empty list gets a new map.
    QVariantMap options = arguments.isEmpty() ? QVariantMap() : arguments.takeLast().toMap();
    options.insert(handleTokenKey, token);
    arguments.append(options);
    // The path the portal gives the request: its documented form, from our unique name.
    const QString sender = bus.baseService().mid(1).replace(u'.', u'_');
    // A unique name of :1.42 has become 1_42, so the path ends in request/1_42/ and the token.
    const QString path = requestPathForm.arg(sender, token);
    ResponseListener listener;
    const bool listening = bus.connect(QString::fromLatin1(service), path, requestInterface, responseSignal, &listener,
                                       SLOT(receive(uint, QVariantMap)));
    if (!listening) {
        qCWarning(lcPortal, "Could not listen for the portal's answer to %s", qPrintable(method));
        co_return Response{};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(objectPath),
                                                       interface, method);
    call.setArguments(arguments);
    // The signal may come before this reply is handled, so the listener's flag is looked at before
    // waiting for received(), which would not come again.
    const QDBusMessage reply = co_await bus.asyncCall(call, 30000);
    Response response;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcPortal, "Portal refused %s: %s", qPrintable(method), qPrintable(reply.errorName()));
    } else if (listener.answered) {
        response = listener.response;
    } else {
        const auto got = co_await qCoro(&listener, &ResponseListener::received, limit);
        if (listener.answered) {
            response = listener.response;
        } else {
            (void)got;
            response.timedOut = true;
            qCWarning(lcPortal, "No answer from the portal to %s", qPrintable(method));
            // The dialog, if any, goes with the request.
            QString handle = path;
            // The handle the portal returned goes before the path worked out above.
            if (!reply.arguments().isEmpty())
                handle = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
            bus.asyncCall(
                QDBusMessage::createMethodCall(QString::fromLatin1(service), handle, requestInterface, closeMethod));
        }
    }
    bus.disconnect(QString::fromLatin1(service), path, requestInterface, responseSignal, &listener,
                   SLOT(receive(uint, QVariantMap)));
    co_return response;
}

QCoro::Task<uint> interfaceVersion(QDBusConnection bus, QString interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(objectPath),
                                                       propertiesInterface, getMethod);
    call.setArguments({interface, versionProperty});
    const QDBusMessage reply = co_await bus.asyncCall(call, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return 0u;
    // Get wraps the property in a D-Bus variant, hence the two steps to the number.
    co_return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toUInt();
}

} // namespace qw::portal
