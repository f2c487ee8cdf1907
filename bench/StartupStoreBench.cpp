// qw-bench-startup-store --path FILE --records N: writes the program's local store at FILE with
// N stored suggestions (0: an empty store), as a signed-in session leaves it, and writes it back
// into the file (no journal left), so that the start-up row of scripts/bench.sh opens it as the
// program finds it after a session. Prints one JSON line: records, file size, load average.
#include "BenchCommon.h"

#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "domain/Suggestion.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>

using namespace qw;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("path"), QStringLiteral("The store file."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("records"), QStringLiteral("Stored suggestions."), QStringLiteral("n")});
    parser.process(app);
    const QString path = parser.value(QStringLiteral("path"));
    const int records = parser.value(QStringLiteral("records")).toInt();
    if (path.isEmpty())
        return 2;
    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    test::awaitTask(KeychainStore::shared().generateEncryptionKey());
    {
        PersistenceManagerImpl store(path);
        const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
        constexpr int batch = 5000;
        for (int from = 0; from < records; from += batch) {
            QList<Suggestion> page;
            for (int i = from; i < std::min(records, from + batch); ++i)
                page << Suggestion(
                    SuggestionModel{QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
                                    QStringLiteral("the quick brown fox %1 jumps over the lazy dog").arg(i),
                                    QStringLiteral("the quick brown fox %1 jumped over the lazy dog").arg(i),
                                    QStringLiteral("simplify"), QStringLiteral("Mousepad"), t0.addSecs(i)});
            test::awaitTask(store.insertAll(page));
        }
    }
    const QJsonObject out{{QStringLiteral("records"), records},
                          {QStringLiteral("bytes"), QFileInfo(path).size()},
                          {QStringLiteral("loadAverage"), bench::loadAverage()}};
    std::puts(QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
