#pragma once

#include <QtGlobal>

#include <QCoroTask>

#include <optional>

namespace qw {

// Synthetic key presses in the form the text injection uses: a virtual key code (0 = A,
// 6 = Z, 9 = V) and a modifier mask (commandModifier = Control on this desktop).
class KeySynthesizer {
public:
    static constexpr quint16 keyA = 0;
    static constexpr quint16 keyZ = 6;
    static constexpr quint16 keyV = 9;
    static constexpr quint64 commandModifier = 0x100000;

    enum class Posted {
        yes,
        no, // nothing could be posted
        // A modifier the user holds (or one latched or locked) could not be let go of: the key
        // would have arrived with it, so nothing was posted.
        modifierHeld,
    };

    virtual ~KeySynthesizer() = default;
    // Posts a key-down and a key-up that arrive with exactly `modifiers`: modifiers the user
    // holds are let go of for them and put back after, and nothing is posted while one of them
    // cannot be let go of. Caps Lock and Num Lock stay as they are (shortcuts read through them).
    virtual Posted postKeystroke(quint16 virtualKeyCode, quint64 modifiers) = 0;
    // The process whose top-level window the keys posted now go to: the active window, holding
    // the window system's input focus, asked of the window system at this moment (nothing
    // remembered). Unset when that cannot be told.
    virtual std::optional<qint64> keyboardFocusProcess() { return std::nullopt; }

    // Whether keys can be sent to a native Wayland window at all (through the desktop's portal).
    virtual bool reachesNativeClients() const { return false; }
    enum class KeyAccess {
        ready,
        refused, // the user said no to the desktop's dialog
        failed,  // the desktop could not give keys
    };
    // Whether making keys ready for the process `target` asks the user first (a desktop dialog).
    virtual bool asksBeforeKeys(qint64 target)
    {
        (void)target;
        return false;
    }
    // Makes keys for the process `target` possible, asking the desktop where it must be asked.
    virtual QCoro::Task<KeyAccess> prepareKeys(qint64 target)
    {
        (void)target;
        co_return KeyAccess::ready;
    }
};

} // namespace qw
