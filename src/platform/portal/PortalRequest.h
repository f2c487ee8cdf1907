#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>
#include <chrono>

namespace qw::portal {

inline constexpr const char *service = "org.freedesktop.portal.Desktop";
inline constexpr const char *objectPath = "/org/freedesktop/portal/desktop";

// What a portal's Request answered: 0 granted, 1 the user cancelled it (closed the dialog),
// 2 anything else; `timedOut` where no answer came within the limit (the request is closed).
struct Response {
    uint code = 2;
    QVariantMap results;
    bool timedOut = false;
    bool granted() const { return code == 0 && !timedOut; }
    bool cancelledByUser() const { return code == 1 && !timedOut; }
};

// A portal method that answers later through a Request object (`Response` signal): the
// signal is listened for on the path the portal will use before the call goes out, so an
// answer that comes at once is not missed. `arguments` end with the options map; its
// handle_token is set here. A call the portal refuses outright answers code 2.
QCoro::Task<Response> request(QDBusConnection bus, QString interface, QString method, QVariantList arguments,
                              std::chrono::milliseconds limit);

// The interface's "version" property; 0 where the portal does not offer it.
QCoro::Task<uint> interfaceVersion(QDBusConnection bus, QString interface);

// A fresh token for handle_token / session_handle_token: letters and digits only.
QString newToken(const char *prefix);

// Receives one Response signal; public for QtDBus's slot lookup only.
class ResponseListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool answered = false;
    Response response;

public slots:
    void receive(uint code, const QVariantMap &results);

signals:
    void received();
};

} // namespace qw::portal
