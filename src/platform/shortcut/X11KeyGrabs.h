#pragma once

#include "KeyGrabs.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace qw {

// Passive key grabs on the root window of the X display Qt is connected to. A grabbed key
// comes to this client alone; the focused window keeps its focus. Off X11 nothing is grabbed.
class X11KeyGrabs final : public KeyGrabs, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11KeyGrabs(QObject *parent = nullptr);
    ~X11KeyGrabs() override;

    void setGrabbed(const QList<QKeyCombination> &keys) override;
    QList<QKeyCombination> grabbed() const override;

    // The X key symbol of a key this class can grab; 0 for any other.
    static std::uint32_t keySymbol(Qt::Key key);

private:
    struct Grab {
        QKeyCombination key;
        std::uint8_t code;
        std::uint16_t modifiers;
    };
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;
    bool connectToDisplay();
    QList<std::uint8_t> keyCodes(const QList<QKeyCombination> &keys) const;
    QList<Grab> grab(const QList<QKeyCombination> &keys);
    void release(const Grab &grab);

    xcb_connection_t *m_connection = nullptr;
    bool m_tried = false;
    std::uint32_t m_root = 0;
    QList<Grab> m_grabs;
    std::optional<QList<QKeyCombination>> m_asked;
};

} // namespace qw
