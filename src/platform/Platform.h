#pragma once

#include "Coordinates.h"
#include "TrustProbe.h"
#include "ax/AXBackend.h"
#include "keys/KeySynthesizer.h"
#include "notifications/SessionEvents.h"
#include "clipboard/Clipboard.h"
#include "windows/WindowStacking.h"
#include "workspace/Workspace.h"

#include <memory>

namespace qw {

class Sleeper;

// The desktop services the accessibility work runs on. One process-wide set; the real one
// (AT-SPI, X11, XTest, QClipboard, D-Bus) is made on first use, tests install fakes first.
struct Platform {
    std::shared_ptr<AXBackend> ax;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<TrustProbe> trust;
    std::shared_ptr<KeySynthesizer> keys;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<SessionEvents> session;
    std::shared_ptr<Screens> screens;
    std::shared_ptr<WindowStacking> stacking;
    Sleeper *sleeper = nullptr;

    static Platform &shared();
    static void install(Platform platform);
    static Platform makeReal();
};

} // namespace qw
