#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <mutex>
#include <optional>
#include <utility>

class QThread;

namespace qw {

// What a store file's journals held, as read before SQLite could reset them.
using StoreJournals = QList<std::pair<QString, QByteArray>>; // suffix, bytes

// The file beneath the store before and apart from its connection: its folder and paths made
// safe, the check of every page, its journals, and setting a damaged file aside.
class StoreFile {
public:
    // Refuses links planted in the store's paths and a folder of another user; makes the
    // folder (0700) and the file (0600) when missing. Throws StoreUnavailableError.
    static void prepare(const QString &filePath);
    // The file is in the write-ahead journal's mode (read from its header).
    static bool isWriteAheadFile(const QString &filePath);

    // A check of every page under way on a thread of its own, so that quitting can end its
    // statement at once.
    struct Check {
        std::mutex mutex;
        void *connection = nullptr; // sqlite3*, while the check's statement runs
        bool stopping = false;
        QThread *thread = nullptr;
        void began(const QVariant &handle);
        void ended();
        void interrupt(); // with `mutex` held
    };
    // What a connection that cannot write finds when it reads every page; none when sound.
    static std::optional<QString> checkedDamage(const QString &filePath, Check *check = nullptr);

    static StoreJournals readJournals(const QString &filePath);
    static void removeJournals(const QString &filePath);
    // Renames `filePath` to a free "<name>.damaged-<stamp>" and writes `journals` beside it;
    // returns the new path.
    static QString setAside(const QString &filePath, const StoreJournals &journals, const QDateTime &now);
};

} // namespace qw
