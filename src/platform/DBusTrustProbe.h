#pragma once

#include "TrustProbe.h"

#include <QObject>
#include <optional>

namespace qw {

// org.a11y.Status.IsEnabled of the session's accessibility bus launcher. Read once, then
// followed from the launcher's PropertiesChanged signal, so a check costs no D-Bus round trip;
// read afresh when the launcher changes hands or after asking to switch it on.
class DBusTrustProbe final : public QObject, public TrustProbe {
    Q_OBJECT
public:
    explicit DBusTrustProbe(QObject *parent = nullptr);
    bool isTrusted() override;
    bool requestTrust() override;

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    std::optional<bool> m_enabled;
    bool m_following = false;
};

} // namespace qw
