#pragma once

#include "SuggestionCardLayout.h"
#include "domain/Suggestion.h"
#include "store/PersistenceManager.h"

#include <QAbstractListModel>
#include <QHash>

#include <chrono>
#include <functional>

namespace qw {

class Sleeper;

// The stored history as list rows, in the store's own order. Rows are read a page at a time as
// the view asks for more (`fetchMore`), never all at once; a committed change of the store
// inserts, moves, updates or removes only the rows it names. The rows a view has fetched are a
// prefix of the stored history. Optionally one more row at the end: the spinner row, shown
// while more is to come from the backend and every stored row is fetched. Main thread only.
class SuggestionHistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int fetchPageSize = 20;
    static constexpr std::chrono::milliseconds settlePollInterval{50};

    enum Role {
        CardTextsRole = Qt::UserRole + 1, // SuggestionCardTexts of a card row
        RowKindRole,                      // RowKind
        // quint64 of a card row, new whenever what the row shows may have changed (its
        // suggestion read again, the type names changed): what a view keeps per row is kept
        // under it, and found without reading the row's texts.
        CardStampRole,
    };
    enum class RowKind { card, spinner };
    Q_ENUM(RowKind)

    SuggestionHistoryModel(PersistenceManager *store, Sleeper *sleeper,
                           std::function<QString(const QString &)> typeName, QObject *parent = nullptr);
    ~SuggestionHistoryModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The suggestions of the card rows, in list order.
    const QList<Suggestion> &suggestions() const { return m_rows; }
    int cardRows() const { return int(m_rows.size()); }
    // How many suggestions the store holds, fetched or not.
    qint64 storedCount() const { return m_storedCount; }
    bool hasLoaded() const { return m_hasLoaded; }

    // Whether the spinner row is wanted; it is shown once every stored row is fetched.
    void setSpinnerRowWanted(bool wanted);
    bool hasSpinnerRow() const { return m_spinnerRow; }
    QModelIndex spinnerIndex() const;

    // The type names may have changed: the card rows whose type is named differently now are
    // read again (the type names are read again after every save of the store).
    void typeNamesChanged();
    // Waits until the first read and every change committed before the call are in the rows.
    QCoro::Task<> settled();

signals:
    void storedCountChanged();

private:
    struct Job {
        enum class Kind { load, fetch, changes } kind;
        StoreChanges changes;
    };

    void enqueue(Job job);
    QCoro::Task<> work();
    QCoro::Task<> load();
    QCoro::Task<> fetchPage();
    QCoro::Task<> apply(StoreChanges changes);
    QCoro::Task<> recount();
    // Not removeRows: that name is QAbstractItemModel's virtual, which this must not hide.
    void removeRowsAt(QList<int> rows);
    int rowOf(const PersistentIdentifier &id) const;
    void syncSpinnerRow();
    SuggestionCardTexts textsOf(const Suggestion &s) const;
    quint64 newStamp() { return ++m_lastStamp; }
    QList<quint64> newStamps(qsizetype count);
    FetchDescriptor order() const;

    PersistenceManager *m_store;
    Sleeper *m_sleeper;
    std::function<QString(const QString &)> m_typeName;
    QList<Suggestion> m_rows;
    QList<quint64> m_stamps;             // one per row of m_rows
    QHash<QString, QString> m_typeNames; // by type key, as of the last typeNamesChanged
    quint64 m_lastStamp = 0;
    qint64 m_storedCount = 0;
    bool m_hasLoaded = false;
    bool m_spinnerWanted = false;
    bool m_spinnerRow = false;
    bool m_fetchQueued = false;
    bool m_working = false;
    QList<Job> m_jobs;
};

} // namespace qw

Q_DECLARE_METATYPE(qw::SuggestionCardTexts)
