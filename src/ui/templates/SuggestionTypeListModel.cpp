/*
 * Flattens the grouped suggestion types into rows and tells attached views as little as possible
 * about a change. The method setTypes builds a complete new row list, compares it with the current
 * one by key, and then either resets the model or updates single rows. The read methods answer
 * from the stored rows only, so the list shows nothing new until setTypes is called again.
 */
#include "SuggestionTypeListModel.h"

#include "SuggestionTypeListState.h"

namespace qw {

SuggestionTypeListModel::SuggestionTypeListModel(QObject *parent) : QAbstractListModel(parent) {}

// Identifies a row across updates. The prefixes keep the two kinds apart: a category named Custom
// gives section:Custom, which no type row can equal.
QString SuggestionTypeListModel::Entry::key() const
{
    return kind == Kind::sectionTitle ? QStringLiteral("section:") + category
                                      : QStringLiteral("type:") + type.model.uuid;
}

void SuggestionTypeListModel::setTypes(const QList<SuggestionType> &sortedTypes)
{
    QList<Entry> next;
    for (const SuggestionTypeSection &section : SuggestionTypeListState::sections(sortedTypes)) {
        next.append(Entry{Kind::sectionTitle, section.category, {}, false});
        for (const SuggestionType &type : section.types)
            next.append(Entry{Kind::type, section.category, type, false});
        // After the loop the last entry is the section's final type. The check keeps the mark off
        // the title if a section has no types.
        if (!section.types.isEmpty())
            next.last().endsSection = true;
    }
    // Comparing the sizes first makes it valid to use the same index in both lists; the loop stops
    // at the first difference.
    bool samePlaces = next.size() == m_entries.size();
    for (qsizetype i = 0; samePlaces && i < next.size(); ++i)
        samePlaces = next[i].key() == m_entries[i].key() && next[i].endsSection == m_entries[i].endsSection;
    if (!samePlaces) {
        beginResetModel();
        m_entries = std::move(next);
        endResetModel();
        return;
    }
    // Rows and keys match here, so persistent indexes, selection and scroll position can survive.
    // Only rows whose type differs are replaced and announced; with no roles named, the signal
    // covers all of them.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (next[i].type == m_entries[i].type)
            continue;
        m_entries[i] = next[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int SuggestionTypeListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has rows only below the invalid root index.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SuggestionTypeListModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes that are invalid, out of range or from another model before the row is used
    // for access.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_entries.at(index.row());
    const bool isType = entry.kind == Kind::type;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return isType ? entry.type.model.name : SuggestionTypeListState::categoryTitle(entry.category);
    case KindRole: return int(entry.kind);
    case CategoryRole: return entry.category;
    // Title rows give an invalid value for the type's texts and false for its flags.
    case UuidRole: return isType ? QVariant(entry.type.model.uuid) : QVariant();
    case DescriptionRole: return isType ? QVariant(entry.type.model.description) : QVariant();
    case IsDefaultRole: return isType && entry.type.model.isDefault;
    case IsEnabledRole: return isType && entry.type.model.isEnabled;
    case EndsSectionRole: return entry.endsSection;
    default: return {};
    }
}

QHash<int, QByteArray> SuggestionTypeListModel::roleNames() const
{
    // Starts from the base names so that the standard roles, such as display, stay reachable by
    // name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(CategoryRole, "category");
    names.insert(UuidRole, "uuid");
    names.insert(DescriptionRole, "description");
    names.insert(IsDefaultRole, "isDefault");
    names.insert(IsEnabledRole, "isEnabled");
    names.insert(EndsSectionRole, "endsSection");
    return names;
}

} // namespace qw
