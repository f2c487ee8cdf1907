#pragma once

#include <QString>

namespace qw {

// The settings file holds the analytics and installation identifiers: it is the owner's only
// (0600), and a folder made for it is too (0700). Creates the empty file when missing, so that
// QSettings writes into a private file from the start; QSettings keeps a file's mode when it
// saves. Call once the application's name is set. Returns the file's path.
QString makeSettingsFilePrivate();

} // namespace qw
