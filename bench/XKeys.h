#pragma once

#include <initializer_list>

namespace qw::bench {

// Presses the keys (X key symbols, from <X11/keysym.h>) in order, then releases them in the
// reverse order, through XTest on this process's own display connection; returns once the X
// server has taken them. False when there is no display or a key has no key code.
bool pressChord(std::initializer_list<unsigned long> keysyms);

} // namespace qw::bench
