/*
 * Edits INI text line by line, so a change touches only the lines of the keys concerned, while
 * values are read through QSettings. The text functions split the text, follow the current section
 * and match keys, without touching the disk. UserSettingsFile reads the whole file, passes it
 * through them and replaces the file only when the text differs. It holds nothing but the path
 * between calls, so each edit starts from what is on disk.
 */
#include "SettingsFile.h"

#include "Constants.h"
#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

QW_LOGGING_CATEGORY(lcSettingsFile, "Settings")

namespace qw {

namespace {
bool isLink(const QString &path)
{
    // lstat looks at the link itself, where stat would describe its target. A path that does not
    // exist is no link, so a file yet to be made passes.
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Both parts are compared with the file's text byte for byte, so case matters.
struct Key {
    QByteArray group; // "General" for top-level keys
    QByteArray name;
};

Key splitKey(const QString &key)
{
    // The first slash divides: "Backend/url" gives group "Backend" and name "url", while "theme"
    // gives "General" and "theme".
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QByteArrayLiteral("General"), key.toUtf8()};
    return {key.left(slash).toUtf8(), key.mid(slash + 1).toUtf8()};
}

// The section a line opens, if it opens one.
std::optional<QByteArray> sectionOf(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    if (!t.startsWith('['))
        return std::nullopt;
    // A header left open still starts a section: "[Backend" and "[ Backend ]" both give "Backend".
    // unknownSettingsIn tells the two apart itself.
    const qsizetype end = t.indexOf(']');
    return (end < 0 ? t.mid(1) : t.mid(1, end - 1)).trimmed();
}

// The key a line sets, if it sets one.
std::optional<QByteArray> keyOf(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || t.startsWith('['))
        return std::nullopt;
    // The first '=' ends the name, so " url = a=b" gives "url". A line without one sets no key.
    const qsizetype eq = t.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return t.left(eq).trimmed();
}

QByteArray encodedValue(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    bool plain = !utf8.startsWith('@');
    // The cast matters: isalnum is undefined for the negative values a char may hold in UTF-8
    // text. Anything outside this set is quoted; a bare comma, for one, would make QSettings read
    // a list.
    for (const char c : utf8)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || QByteArray("_.:/+-").contains(c));
    if (plain)
        return utf8;
    QByteArray quoted = utf8;
    // Backslashes are doubled first, or those added for quotes and line breaks would be doubled
    // too. The value a"b becomes "a\"b".
    quoted.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n").replace('\r', "\\r");
    return '"' + quoted + '"';
}

// Splitting "a\nb\n" yields an empty last piece, which is dropped; empty text gives no lines. A
// '\r' stays on its line. With the flag, joined restores unedited text exactly, which the callers'
// "changed" comparisons rely on.
QList<QByteArray> linesOf(const QByteArray &text, bool &endsWithNewline)
{
    endsWithNewline = text.isEmpty() || text.endsWith('\n');
    QList<QByteArray> lines = text.split('\n');
    if (text.endsWith('\n') || text.isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray joined(const QList<QByteArray> &lines, bool endsWithNewline)
{
    QByteArray out = lines.join('\n');
    // With no lines left the result is empty text, not a lone line break.
    if (endsWithNewline && !lines.isEmpty())
        out += '\n';
    return out;
}
} // namespace

void refuseLinkedPath(const QString &path, const QString &what)
{
    // Only the file and its immediate folder are examined; a link higher up the path is accepted.
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (isLink(folder))
        throw SettingsFileError(
            QStringLiteral("The %1 cannot be written in %2: the folder is a symbolic link").arg(what, folder), path);
    if (isLink(path))
        throw SettingsFileError(
            QStringLiteral("The %1 cannot be written in %2: %3 is a symbolic link").arg(what, folder, info.fileName()),
            path);
}

QByteArray settingsTextWithValue(const QByteArray &text, const QString &key, const QString &value)
{
    const Key k = splitKey(key);
    const QByteArray line = k.name + '=' + encodedValue(value);
    bool endsWithNewline = true;
    QList<QByteArray> lines = linesOf(text, endsWithNewline);
    // Keys before any header belong to General, so the scan starts there.
    QByteArray section = QByteArrayLiteral("General");
    qsizetype lastInSection = -1; // the wanted section's header or last key
    bool replaced = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto opened = sectionOf(lines[i])) {
            section = *opened;
            // If the section is opened more than once, the position moves on to its latest
            // occurrence.
            if (section == k.group)
                lastInSection = i;
            continue;
        }
        if (section != k.group)
            continue;
        const std::optional<QByteArray> key = keyOf(lines[i]);
        if (key)
            lastInSection = i;
        // The loop goes on after a match, so duplicates of the key all get the new value.
        // Indentation and a trailing '\r' survive, but spaces around '=' do not: "  url = a"
        // becomes "  url=b".
        if (key == k.name) {
            qsizetype indent = 0;
            while (indent < lines[i].size() && (lines[i][indent] == ' ' || lines[i][indent] == '\t'))
                ++indent;
            lines[i] = lines[i].left(indent) + line + (lines[i].endsWith('\r') ? "\r" : "");
            replaced = true;
        }
    }
    if (replaced)
        return joined(lines, endsWithNewline);
    // After the section's last key (keys before the first header are QSettings' [General]),
    // else in a section of its own at the end.
    if (lastInSection >= 0) {
        // In "[A]", "x=1", "", "[B]", a new key of A goes to index 2, right after "x=1" and before
        // the blank line.
        lines.insert(lastInSection + 1, line);
    } else {
        // A blank line sets the new section apart, unless the text is empty or already ends in
        // one.
        if (!lines.isEmpty() && !lines.constLast().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append('[' + k.group + ']');
        lines.append(line);
    }
    return joined(lines, true);
}

QByteArray settingsTextWithout(const QByteArray &text, const QStringList &keys)
{
    QList<Key> wanted;
    for (const QString &key : keys)
        wanted.append(splitKey(key));
    bool endsWithNewline = true;
    const QList<QByteArray> lines = linesOf(text, endsWithNewline);
    QList<QByteArray> kept;
    QByteArray section = QByteArrayLiteral("General");
    for (const QByteArray &line : lines) {
        // Headers are kept even when their section loses its last key. Lines are dropped only
        // where both group and name match, duplicates included.
        if (const auto opened = sectionOf(line))
            section = *opened;
        else if (const auto key = keyOf(line); key && std::any_of(wanted.cbegin(), wanted.cend(), [&](const Key &k) {
                                                   return k.group == section && k.name == *key;
                                               }))
            continue;
        kept.append(line);
    }
    return joined(kept, endsWithNewline);
}

QStringList unknownSettingsIn(const QByteArray &text, const QStringList &known)
{
    QSet<QByteArray> groups;
    QSet<QByteArray> keys;
    for (const QString &entry : known) {
        const Key k = splitKey(entry);
        groups.insert(k.group);
        keys.insert(k.group + '/' + k.name);
    }
    QStringList unknown;
    QByteArray section = QByteArrayLiteral("General");
    // Top-level keys are checked one by one even when no known entry is in General.
    bool sectionKnown = true;
    bool endsWithNewline = true;
    for (const QByteArray &line : linesOf(text, endsWithNewline)) {
        if (const auto opened = sectionOf(line)) {
            section = *opened;
            const bool closed = line.trimmed().contains(']');
            // An unknown or unclosed header is reported once for the whole section, and its keys
            // are then passed over. "[Backend" is reported even when Backend is known.
            sectionKnown = closed && groups.contains(section);
            if (!sectionKnown)
                unknown.append(QString::fromUtf8(closed ? '[' + section + ']' : line.trimmed()));
            continue;
        }
        if (const auto key = keyOf(line); key && sectionKnown && !keys.contains(section + '/' + *key))
            unknown.append(section == "General"
                               ? QString::fromUtf8(*key)
                               : QStringLiteral("[%1] %2").arg(QString::fromUtf8(section), QString::fromUtf8(*key)));
    }
    unknown.removeDuplicates();
    return unknown;
}

UserSettingsFile::UserSettingsFile(QString path) : m_path(std::move(path)) {}

QString UserSettingsFile::defaultPath()
{
    const QString name = config::appDisplayName();
    // The QSettings object serves only to work out the name; the native format gives ".conf" on
    // Linux, the INI format below ".ini".
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, name, name).fileName();
}

QString UserSettingsFile::earlierBuildPath()
{
    const QString name = config::appDisplayName();
    return QSettings(QSettings::IniFormat, QSettings::UserScope, name, name).fileName();
}

QVariant UserSettingsFile::value(const QString &key) const
{
    // The invalid variant lets callers tell a missing value from an empty one;
    // adoptEarlierSettings depends on that.
    if (!QFileInfo::exists(m_path))
        return {};
    return QSettings(m_path, QSettings::IniFormat).value(key);
}

void UserSettingsFile::setValue(const QString &key, const QString &value)
{
    QFile file(m_path);
    QByteArray text;
    if (file.exists()) {
        // An existing file that cannot be read must stop here: taken as empty, it would be
        // replaced by the one new line.
        if (!file.open(QIODevice::ReadOnly))
            throw SettingsFileError(QStringLiteral("The settings cannot be read in %1: %2")
                                        .arg(QFileInfo(m_path).absolutePath(), file.errorString()));
        text = file.readAll();
        file.close();
    }
    const QByteArray changed = settingsTextWithValue(text, key, value);
    // The comparison is of text, not of values: setting "a = 1" to 1 still rewrites it as "a=1".
    if (changed != text || !file.exists())
        replaceText(changed);
}

void UserSettingsFile::remove(const QStringList &keys)
{
    QFile file(m_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.readAll();
    file.close();
    const QByteArray changed = settingsTextWithout(text, keys);
    if (changed != text)
        replaceText(changed);
}

void UserSettingsFile::replaceText(const QByteArray &text)
{
    // Repeated at each write, and before mkpath, so a link put in place since the last write is
    // refused too.
    refuseLinkedPath(m_path, QStringLiteral("settings"));
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw SettingsFileError(
            QStringLiteral("The settings cannot be written in %1: the folder cannot be made").arg(folder));
    // A new file beside the old one, renamed over it: a crash leaves one or the other whole.
    // QSaveFile keeps an existing file's mode; a new one is the owner's only.
    const bool existed = QFileInfo::exists(m_path);
    QSaveFile save(m_path);
    // Where no temporary file can be made in the folder, open fails instead of writing over the
    // old file in place.
    save.setDirectWriteFallback(false);
    const bool opened = save.open(QIODevice::WriteOnly) &&
                        (existed || save.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The order matters: commit runs only after every byte was accepted. If an earlier step fails,
    // the temporary file is discarded and the old one stays.
    if (!opened || save.write(text) != text.size() || !save.commit())
        throw SettingsFileError(
            QStringLiteral("The settings cannot be written in %1: %2").arg(folder, save.errorString()));
    qCDebug(lcSettingsFile, "Settings file updated");
}

} // namespace qw
