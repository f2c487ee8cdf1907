#pragma once

#include "KeySynthesizer.h"

#include <memory>

namespace qw {

// Posts keys with XTest. Keys are found by their key symbol in the active keyboard layout, so
// Ctrl+V is "v" wherever the layout puts it.
class XTestKeySynthesizer final : public KeySynthesizer {
public:
    XTestKeySynthesizer();
    ~XTestKeySynthesizer() override;
    Posted postKeystroke(quint16 virtualKeyCode, quint64 modifiers) override;
    std::optional<qint64> keyboardFocusProcess() override;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace qw
