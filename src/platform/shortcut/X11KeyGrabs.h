#pragma once

#include "KeyGrabs.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace qw {

// Passive key grabs on the window that has the X input focus (the root window when none has
// it), followed as the focus moves. A grabbed key comes to this client alone; the focused window
// keeps its focus and is never told of the grab (a grab on an ancestor of the focus sends it
// FocusOut/FocusIn with each key, which a browser takes for its window going to the back and
// coming again, with its menu bar opened under a held Alt). Off X11 nothing is grabbed.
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
    std::uint32_t focusWindow() const;
    void moveTo(std::uint32_t window, const QList<QKeyCombination> &keys);
    void followFocus();

    xcb_connection_t *m_connection = nullptr;
    bool m_tried = false;
    std::uint32_t m_root = 0;
    std::uint32_t m_window = 0; // where the grabs are: the focus window, or the root
    bool m_following = false;   // a look at the focus is queued
    QList<Grab> m_grabs;
    std::optional<QList<QKeyCombination>> m_asked;
};

} // namespace qw
