#pragma once

#include "Clipboard.h"

#include <QList>
#include <memory>
#include <optional>

namespace qw {

// The user's clipboard contents owed back after pastes: each is put back when its delay ends,
// or at once when the program quits before that (a restore left pending would lose the
// user's clipboard with the process). A restore runs only while the clipboard still holds
// what the paste put there: a copy made meanwhile stays.
class ClipboardRestores {
public:
    static ClipboardRestores &shared();

    // Owes `saved` back to `clipboard`, which now holds `injected`. Returns its ticket.
    quint64 add(std::shared_ptr<Clipboard> clipboard, ClipboardSnapshot saved, QString injected);
    // The clipboard's change count once the paste is done: a later change is another's copy.
    void settled(quint64 ticket, quint64 changeCount);
    // Puts the one restore back (if still owed and the clipboard still ours). True when restored.
    bool run(quint64 ticket);
    // Every restore still owed, at once (at quit).
    void runAll();
    // At the exit: every restore still owed, then the clipboard last restored is handed over to
    // the clipboard manager (Clipboard::handOverBeforeExit), for `limit` at most.
    void runAllBeforeExit(std::chrono::milliseconds limit);
    qsizetype pending() const { return m_owed.size(); }
    // Whether the restore is still owed (not run, nor run at quit).
    bool owes(quint64 ticket) const;

private:
    struct Owed {
        quint64 ticket;
        std::shared_ptr<Clipboard> clipboard;
        ClipboardSnapshot saved;
        QString injected;
        std::optional<quint64> changeCount;
    };
    bool restore(const Owed &owed);

    QList<Owed> m_owed;
    std::weak_ptr<Clipboard> m_lastRestored;
    quint64 m_next = 1;
};

} // namespace qw
