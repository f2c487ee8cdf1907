#pragma once

#include "domain/SuggestionType.h"

#include <QAbstractListModel>

namespace qw {

// The suggestion-type list as rows of one Qt model: for each category section its title, then
// its types in list order. A change that keeps every entry in its place (a type switched on or
// off, renamed) is told as changed data; any other change as a reset.
class SuggestionTypeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { sectionTitle, type };
    enum Role {
        KindRole = Qt::UserRole + 1,
        CategoryRole,
        UuidRole,
        DescriptionRole,
        IsDefaultRole,
        IsEnabledRole,
        // The last type of its section: the section's card ends below it.
        EndsSectionRole,
    };

    explicit SuggestionTypeListModel(QObject *parent = nullptr);

    // The types in list order (as SuggestionTypeListState sorts them).
    void setTypes(const QList<SuggestionType> &sortedTypes);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Kind kindAt(int row) const { return m_entries.at(row).kind; }
    // The type a row shows, as it was when the row was last set; a title row gives an empty one.
    const SuggestionType &typeAt(int row) const { return m_entries.at(row).type; }

private:
    struct Entry {
        Kind kind = Kind::type;
        QString category;
        SuggestionType type;
        bool endsSection = false;
        QString key() const;
    };
    QList<Entry> m_entries;
};

} // namespace qw
