#pragma once

// Another program's widgets as the accessibility bus shows them, as a screen reader reads and
// presses them: found by their accessible name in the tree of the application of a process.
#include <QString>

#include <optional>

namespace qw::test::bus {

struct Element {
    QString name;
    QString role; // as the bus names it: "push button", "check box", "label"…
    bool checked = false;
    bool showing = false;
    bool button = false; // a push or toggle button, a check box
};

// What is looked for: the name whole or a part of it; any element or only a button (a switch's
// label often bears its name too).
struct Match {
    bool part = false;
    bool button = false;
};

// The first element of process `pid`'s tree named `name` as `match` says, a showing one before
// one that is not; nothing when the tree holds none (or the application is not on the bus).
std::optional<Element> find(qint64 pid, const QString &name, Match match = {});
// The first action (Press) of the button named `name`; false when it cannot be done.
bool press(qint64 pid, const QString &name);

} // namespace qw::test::bus
