#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qw {

// A settings or state file that cannot be used as it is (a link in its place, a folder that
// cannot be made, a write that failed). The description is the user's to read: it names the
// folder and the file, never a value.
class SettingsFileError : public Error {
public:
    using Error::Error;
    SettingsFileError(QString description, QString file) : Error(std::move(description)), m_file(std::move(file)) {}
    // The file it concerns, where known.
    const QString &file() const { return m_file; }

private:
    QString m_file;
};

// A symbolic link in place of `path` or of its folder would take the program's writes (and
// its chmod) elsewhere: refused with the local store's words. `what` names the kind of data
// ("settings", "program state").
void refuseLinkedPath(const QString &path, const QString &what);

// The user's (or administrator's) own settings file. Read as QSettings reads an INI file; a
// change rewrites only the changed key's line, so comments, unknown keys and sections, the
// order and the spacing stay as they were. Nothing is written unless a value changes.
class UserSettingsFile {
public:
    explicit UserSettingsFile(QString path);
    // $XDG_CONFIG_HOME/QuillderWaven/QuillderWaven.conf, as QSettings names the user's file: the
    // one file the endpoints are read from and the user's choices are kept in.
    static QString defaultPath();
    // $XDG_CONFIG_HOME/QuillderWaven/QuillderWaven.ini, where a build before this one kept the
    // analytics switch.
    static QString earlierBuildPath();

    const QString &path() const { return m_path; }
    // "group/key", or "key" for the [General] section as QSettings writes top-level keys.
    QVariant value(const QString &key) const;
    // Throws SettingsFileError (a link, a folder or file that cannot be written). A file made
    // here is the owner's only (0600); an existing one keeps its mode.
    void setValue(const QString &key, const QString &value);
    void remove(const QStringList &keys);

private:
    void replaceText(const QByteArray &text);
    QString m_path;
};

// The text edits, pure: `text` with `key` ("group/key") set to `value`, or without `keys`.
// Lines that do not hold an edited key are kept byte for byte.
QByteArray settingsTextWithValue(const QByteArray &text, const QString &key, const QString &value);
QByteArray settingsTextWithout(const QByteArray &text, const QStringList &keys);

// The sections and keys of `text` that `known` ("group/key", "key" for [General]) does not
// hold, as written: "[Backend]", "[backend" (a header left open), "[backend] api_orign".
QStringList unknownSettingsIn(const QByteArray &text, const QStringList &known);

} // namespace qw
