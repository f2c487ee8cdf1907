#pragma once

#include <QObject>

namespace qw {

// Desktop-session notifications under the names the monitor knows them by.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *screenIsLocked = "com.apple.screenIsLocked";
    static constexpr const char *screenIsUnlocked = "com.apple.screenIsUnlocked";

signals:
    void screenLocked();
    void screenUnlocked();
    // This application became the active one.
    void applicationDidBecomeActive();
};

} // namespace qw
