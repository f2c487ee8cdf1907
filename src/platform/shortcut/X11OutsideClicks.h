#pragma once

#include "OutsideClicks.h"

#include <cstdint>
#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace qw {

// Raw button presses of the XInput 2 extension, selected on the root window of a connection of
// its own that is open only while watching: raw events take nothing from any other client (no
// grab), and closing the connection ends the selection on every path. Off X11 nothing is seen.
class X11OutsideClicks final : public OutsideClicks {
    Q_OBJECT
public:
    explicit X11OutsideClicks(QObject *parent = nullptr);
    ~X11OutsideClicks() override;

    void watch(const QList<WId> &inside) override;
    QList<WId> watched() const override { return m_inside; }

private:
    bool open();
    void close();
    void readEvents();
    bool pointerInside() const;
    QPoint pointerAt() const;

    xcb_connection_t *m_connection = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::uint8_t m_opcode = 0;
    std::uint32_t m_root = 0;
    QList<WId> m_inside;
};

} // namespace qw
