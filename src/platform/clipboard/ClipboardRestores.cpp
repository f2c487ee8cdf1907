/*
 * Keeps a list of clipboard contents owed back, each under a ticket. An entry is added at the
 * paste, may get its change count afterwards, and leaves the list when it is run, alone or with
 * all the others. Each way of running ends in the same check that the clipboard still holds the
 * pasted text. Nothing here locks the list.
 */
#include "ClipboardRestores.h"

#include <algorithm>

#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcClipboardRestores, "ClipboardRestores")

namespace qw {

ClipboardRestores &ClipboardRestores::shared()
{
    static ClipboardRestores restores;
    return restores;
}

quint64 ClipboardRestores::add(std::shared_ptr<Clipboard> clipboard, ClipboardSnapshot saved, QString injected)
{
    const quint64 ticket = m_next++;
    // Without a change count until settled() is called; up to then the text alone decides.
    m_owed.append(Owed{ticket, std::move(clipboard), std::move(saved), std::move(injected), std::nullopt});
    return ticket;
}

void ClipboardRestores::settled(quint64 ticket, quint64 changeCount)
{
    for (Owed &owed : m_owed)
        if (owed.ticket == ticket)
            owed.changeCount = changeCount;
}

bool ClipboardRestores::run(quint64 ticket)
{
    for (qsizetype i = 0; i < m_owed.size(); ++i)
        if (m_owed.at(i).ticket == ticket) {
            // Taken off the list before the attempt, so a refused restore is not tried again and a
            // second run returns false.
            const Owed owed = m_owed.takeAt(i);
            return restore(owed);
        }
    return false;
}

bool ClipboardRestores::owes(quint64 ticket) const
{
    return std::any_of(m_owed.cbegin(), m_owed.cend(), [ticket](const Owed &o) { return o.ticket == ticket; });
}

void ClipboardRestores::runAll()
{
    // The oldest first: what the user had before the first paste ends up on the clipboard.
    const QList<Owed> owed = std::exchange(m_owed, {});
    if (!owed.isEmpty())
        qCDebug(lcClipboardRestores, "Restoring the clipboard before quitting (%d owed)", int(owed.size()));
    for (const Owed &o : owed)
        restore(o);
}

void ClipboardRestores::runAllBeforeExit(std::chrono::milliseconds limit)
{
    runAll();
    // Also a restore made a moment before the quit: the manager may still be reading it.
    if (const std::shared_ptr<Clipboard> board = m_lastRestored.lock())
        board->handOverBeforeExit(limit);
}

bool ClipboardRestores::restore(const Owed &owed)
{
    Clipboard *board = owed.clipboard.get();
    if (!board)
        return false;
    // The count catches what the text cannot: settled at 7, a new copy of the same text makes it
    // 8, and that copy stays.
    if ((owed.changeCount && board->changeCount() != *owed.changeCount) || board->text() != owed.injected) {
        qCDebug(lcClipboardRestores, "Clipboard changed since the paste; not restoring it");
        return false;
    }
    board->restore(owed.saved);
    // Held weakly, so remembering it for the exit does not keep the clipboard alive.
    m_lastRestored = owed.clipboard;
    return true;
}

} // namespace qw
