#pragma once

#include <QString>
#include <QStringList>

namespace qw {

// The program's own state (analytics and installation identifiers, what the user never chose)
// lives apart from the user's settings: $XDG_STATE_HOME/QuillderWaven/state.conf, by default
// under ~/.local/state. Once the application's name is set.
QString programStateFilePath();

// The state file is the owner's only (0600), and a folder made for it is too (0700); the empty
// file is made when missing, so QSettings writes into a private file from the start (it keeps a
// file's mode when it saves). Links in place of the state file or the user's settings file are
// refused. `programKeys` an earlier build kept in the user's settings file are moved into the
// state file, and only their lines leave the user's file. Throws SettingsFileError. Returns the
// state file's path.
QString prepareProgramState(const QString &statePath, const QString &userSettingsPath, const QStringList &programKeys);

// A settings file a build before this one kept where the program no longer reads (`earlierPath`,
// QuillderWaven.ini), read once: the user's choices among `userKeys` join the user's settings
// file where it does not set them, and a switch turned off there ("false") stays off even over
// the user file's own value; `programKeys` join the state file where it lacks them. Their lines
// then leave the earlier file, which goes when no other key is left in it, else stays beside as
// "<name>.old". Nothing the user chose is lost. The state file must have been prepared. Throws
// SettingsFileError. Returns how many values were carried.
int adoptEarlierSettings(const QString &earlierPath, const QString &userSettingsPath, const QString &statePath,
                         const QStringList &userKeys, const QStringList &programKeys);

} // namespace qw
