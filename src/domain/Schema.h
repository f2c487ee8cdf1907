#pragma once

#include "ModelIdentifier.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace qw {

// How a stored class is laid out: one column table per class drives the store's CREATE,
// INSERT, UPDATE and SELECT, and the class's own `update`.
enum class ColumnKind { Text, OptionalText, Integer, Boolean, OptionalBoolean, Date, OptionalDate, OptionalTextList };
enum class Storage { Encrypted, Plain };
enum class OnUpdate { Copied, Kept }; // Kept: `update` leaves the target's value (pk, ik)

struct ColumnDef {
    QString name;
    ColumnKind kind;
    Storage storage;
    OnUpdate onUpdate;
    bool optional() const;
};

struct TableDef;
// A relationship to rows of another stored class, kept by the store in a link table.
// Nullify semantics: deleting either end removes only the link.
struct LinkDef {
    QString name;
    const TableDef *child;
    bool toMany;
};

struct TableDef {
    QString name; // the stored class, also the table's name
    QList<ColumnDef> columns;
    QList<LinkDef> links;
    int columnIndex(const QString &column) const; // -1 when absent
};

// A stored object in the store's neutral form: values in column order (a null QVariant
// for an absent optional), and for each link the linked records in order.
struct StoredRecord {
    const TableDef *table = nullptr;
    std::optional<PersistentIdentifier> id;
    QVariantList values;
    std::vector<std::vector<StoredRecord>> links;
};

template<class Row>
class RowSchema {
public:
    // The alternatives follow the order of ColumnKind.
    using Member = std::variant<QString Row::*, std::optional<QString> Row::*, qint64 Row::*, bool Row::*,
                                std::optional<bool> Row::*, QDateTime Row::*, std::optional<QDateTime> Row::*,
                                std::optional<QStringList> Row::*>;
    struct Field {
        QString name;
        Member member;
        Storage storage;
        OnUpdate onUpdate = OnUpdate::Copied;
    };
    struct Link {
        LinkDef def;
        std::function<std::vector<StoredRecord>(const Row &)> get;
        std::function<void(Row &, const std::vector<StoredRecord> &)> set;
        std::function<void(Row &, const Row &)> copy;
    };

    RowSchema(const QString &name, std::vector<Field> fields, std::vector<Link> links = {})
        : m_fields(std::move(fields)), m_links(std::move(links))
    {
        m_table.name = name;
        for (const Field &f : m_fields)
            m_table.columns.append(ColumnDef{f.name, static_cast<ColumnKind>(f.member.index()), f.storage, f.onUpdate});
        for (const Link &l : m_links)
            m_table.links.append(l.def);
    }

    const TableDef &table() const { return m_table; }

    StoredRecord toRecord(const Row &row) const
    {
        StoredRecord r;
        r.table = &m_table;
        r.id = row.persistentIdentifier;
        for (const Field &f : m_fields)
            r.values.append(std::visit([&](auto member) { return toVariant(row.*member); }, f.member));
        for (const Link &l : m_links)
            r.links.push_back(l.get(row));
        return r;
    }

    Row fromRecord(const StoredRecord &record) const
    {
        Row row;
        row.persistentIdentifier = record.id;
        for (qsizetype i = 0; i < qsizetype(m_fields.size()) && i < record.values.size(); ++i)
            std::visit([&](auto member) { fromVariant(record.values.at(i), row.*member); }, m_fields[i].member);
        for (size_t i = 0; i < m_links.size() && i < record.links.size(); ++i)
            m_links[i].set(row, record.links[i]);
        return row;
    }

    // Copies every stored field and link of `source` except the kept ones, values as stored.
    void update(Row &target, const Row &source) const
    {
        for (const Field &f : m_fields)
            if (f.onUpdate == OnUpdate::Copied)
                std::visit([&](auto member) { target.*member = source.*member; }, f.member);
        for (const Link &l : m_links)
            l.copy(target, source);
    }

    template<class V>
    static Field column(const char *name, V Row::*member, Storage storage, OnUpdate onUpdate = OnUpdate::Copied)
    {
        return Field{QString::fromLatin1(name), Member(member), storage, onUpdate};
    }

    template<class Child>
    static Link toMany(const char *name, std::vector<Child> Row::*member)
    {
        return Link{LinkDef{QString::fromLatin1(name), &Child::schema().table(), true},
                    [member](const Row &row) {
                        std::vector<StoredRecord> out;
                        for (const Child &c : row.*member)
                            out.push_back(Child::schema().toRecord(c));
                        return out;
                    },
                    [member](Row &row, const std::vector<StoredRecord> &records) {
                        (row.*member).clear();
                        for (const StoredRecord &r : records)
                            (row.*member).push_back(Child::schema().fromRecord(r));
                    },
                    [member](Row &target, const Row &source) { target.*member = source.*member; }};
    }

    template<class Child>
    static Link toOne(const char *name, std::optional<Child> Row::*member)
    {
        return Link{LinkDef{QString::fromLatin1(name), &Child::schema().table(), false},
                    [member](const Row &row) {
                        std::vector<StoredRecord> out;
                        if (row.*member)
                            out.push_back(Child::schema().toRecord(*(row.*member)));
                        return out;
                    },
                    [member](Row &row, const std::vector<StoredRecord> &records) {
                        row.*member = records.empty()
                                          ? std::nullopt
                                          : std::optional<Child>(Child::schema().fromRecord(records.front()));
                    },
                    [member](Row &target, const Row &source) { target.*member = source.*member; }};
    }

private:
    template<class V>
    static QVariant toVariant(const V &value)
    {
        if constexpr (requires { value.has_value(); })
            return value ? QVariant::fromValue(*value) : QVariant();
        else
            return QVariant::fromValue(value);
    }
    template<class V>
    static void fromVariant(const QVariant &v, V &out)
    {
        if constexpr (requires { out.has_value(); }) {
            using Inner = typename V::value_type;
            out = v.isNull() ? std::nullopt : std::optional<Inner>(v.value<Inner>());
        } else {
            out = v.value<V>();
        }
    }

    TableDef m_table;
    std::vector<Field> m_fields;
    std::vector<Link> m_links;
};

// Text conversions of the families: encryption is fail-closed (throws without a key, so
// nothing is ever stored in the clear); decryption never fails.
QString encryptedText(const QString &text);
std::optional<QString> encryptedText(const std::optional<QString> &text);
QString decryptedText(const QString &stored);
std::optional<QString> decryptedText(const std::optional<QString> &stored);
QStringList encryptedTexts(const QStringList &texts);
QStringList decryptedTexts(const QStringList &stored);

// Stored rows of linked values, in order; none for a list that was not loaded.
template<class T>
std::vector<typename T::PersistentModel> persistentModelsOf(const std::optional<QList<T>> &values)
{
    std::vector<typename T::PersistentModel> out;
    if (values)
        for (const T &value : *values)
            out.push_back(value.toPersistentModel());
    return out;
}

// The values of linked stored rows, in order.
template<class T>
QList<T> valuesOf(const std::vector<typename T::PersistentModel> &stored)
{
    QList<T> out;
    for (const auto &row : stored)
        out.append(T::fromPersistentModel(row));
    return out;
}

} // namespace qw
