#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The other applications the desktop tests drive: editors of each toolkit, started cold, and
// browsers with a page of text fields. One list for every desktop test.
namespace qw::test {

struct DesktopEditor {
    // Where a test reads the editor's whole text back from.
    enum class ReadBack { savedFile, printedText, accessibilityBus };
    // Which selections its events announce.
    enum class Notices { every, caretMovesOnly, unknown };

    QString name; // the row's name
    QString program;
    QStringList args;   // before the file it opens (the Qt fixture takes --text instead)
    QString windowName; // "": the window of the started process; else its title (a launcher)
    int startMs;        // how long its window may take to appear: cold, at twice the cores' load
    ReadBack readBack;
    Notices notices;
    bool ownTests; // mousepad and the Qt fixture: the first two, with tests of their own

    bool office() const { return program == QLatin1String("lowriter"); }
    bool takesText() const { return readBack == ReadBack::printedText; }
    // How long it goes on starting once its window is there, before it takes keys.
    int settleMs() const { return office() ? 4000 : 2500; }
    // The arguments that open `document`, written to `file`: the Qt fixture takes the text
    // itself instead ("\n" for a line break, the final one left out).
    QStringList argsOpening(const QString &file, const QByteArray &document) const
    {
        if (!takesText())
            return QStringList(args) << file;
        QString text = QString::fromUtf8(document);
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return QStringList(args) << QStringLiteral("--text") << text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    }
};

// mousepad, the Qt fixture (its path given), gedit, gnome-text-editor, FeatherPad, KWrite and
// LibreOffice Writer.
inline QList<DesktopEditor> desktopEditors(const QString &qtFixture)
{
    using R = DesktopEditor::ReadBack;
    using N = DesktopEditor::Notices;
    return {
        {QStringLiteral("mousepad (GTK 3)"),
         QStringLiteral("mousepad"),
         {QStringLiteral("--disable-server")},
         {},
         30000,
         R::savedFile,
         N::every,
         true},
        {QStringLiteral("Qt fixture (Qt 6)"), qtFixture, {}, {}, 30000, R::printedText, N::every, true},
        {QStringLiteral("gedit (GTK 3)"),
         QStringLiteral("gedit"),
         {QStringLiteral("--standalone")},
         {},
         45000,
         R::savedFile,
         N::every,
         false},
        {QStringLiteral("gnome-text-editor (GTK 4)"),
         QStringLiteral("gnome-text-editor"),
         {QStringLiteral("--standalone")},
         {},
         60000,
         R::savedFile,
         N::every,
         false},
        {QStringLiteral("FeatherPad (Qt 5)"),
         QStringLiteral("featherpad"),
         {QStringLiteral("--standalone")},
         {},
         45000,
         R::savedFile,
         N::every,
         false},
        // KTextEditor announces caret moves only: the monitor listens to them while it is in
        // front, also with nothing selected (accessibility_desktop).
        {QStringLiteral("KWrite (KDE, Qt 5)"),
         QStringLiteral("kwrite"),
         {},
         {},
         45000,
         R::savedFile,
         N::caretMovesOnly,
         false},
        // Its launcher starts the office in another process; a plain-text save asks about the
        // format, so the text is read over the bus.
        {QStringLiteral("LibreOffice Writer"),
         QStringLiteral("lowriter"),
         {QStringLiteral("--norestore"), QStringLiteral("--nologo")},
         QStringLiteral("LibreOffice Writer"),
         120000,
         R::accessibilityBus,
         N::unknown,
         false},
    };
}

// Kate: KTextEditor as KWrite, in the tests that write (it reads the clipboard the moment its
// owner changes, which KWrite does not).
inline DesktopEditor kateEditor()
{
    return {QStringLiteral("Kate (KDE, Qt 5)"),
            QStringLiteral("kate"),
            {QStringLiteral("-n")},
            {},
            20000,
            DesktopEditor::ReadBack::savedFile,
            DesktopEditor::Notices::caretMovesOnly,
            false};
}

// A field of a page in a browser: a textarea (optionally with a length limit) or an editable
// block, its lines as the block's own lines.
struct DesktopBrowser {
    QString name;
    QString program;
    bool chromium; // needs --force-renderer-accessibility
    int startMs;   // how long its window may take to appear: cold, at twice the cores' load

    // How long it goes on building its page's accessible tree once its window is there.
    int settleMs() const { return 4000; }
};

inline QList<DesktopBrowser> desktopBrowsers()
{
    return {
        {QStringLiteral("Firefox"), QStringLiteral("firefox-esr"), false, 120000},
        {QStringLiteral("Chromium"), QStringLiteral("chromium"), true, 120000},
    };
}

} // namespace qw::test

Q_DECLARE_METATYPE(qw::test::DesktopEditor)
Q_DECLARE_METATYPE(qw::test::DesktopBrowser)
