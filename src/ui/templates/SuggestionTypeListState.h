#pragma once

#include "domain/SuggestionType.h"
#include "store/ObservableQueryable.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace qw {

class PersistenceManager;
class Sleeper;
class SuggestionDomainService;

// One category's section: its text and its types in list order.
struct SuggestionTypeSection {
    QString category;
    QList<SuggestionType> types;
};

// What the suggestion-type list holds and does: the live query of the stored types, their
// order and grouping, loading, reset and the enable switches. Main thread only.
class SuggestionTypeListState : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds successMessageDuration{3000};

    enum class Content { loading, empty, sections };

    // The sleeper times the success line; the query keeps real time.
    SuggestionTypeListState(std::shared_ptr<SuggestionDomainService> suggestions, PersistenceManager *store,
                            Sleeper *sleeper, QObject *parent = nullptr);

    // The fixed category order; any other category comes after these.
    static const QStringList &fixedCategories();
    static QString categoryTitle(const QString &category);
    // Ascending sort order, stable for equal values.
    static QList<SuggestionType> sorted(QList<SuggestionType> types);
    // Sections in the fixed category order; other categories after them in the order they
    // first appear.
    static QList<SuggestionTypeSection> sections(const QList<SuggestionType> &sortedTypes);

    QList<SuggestionType> sortedSuggestionTypes() const { return sorted(m_query->wrappedValue()); }
    QList<SuggestionTypeSection> sections() const { return sections(sortedSuggestionTypes()); }
    Content content() const;
    int enabledCount() const;
    QString countsText() const;

    bool isLoading() const { return m_isLoading; }
    bool isResetting() const { return m_isResetting; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &successMessage() const { return m_successMessage; }

    // Fetches from the backend, then reloads the query; never fails.
    QCoro::Task<> loadSuggestionTypes();
    // Resets to the defaults; ignored while a reset runs; never fails.
    QCoro::Task<> resetToDefaults();
    // Asks the backend; the switch follows only when the stored value changed. Never fails.
    QCoro::Task<> setSuggestionTypeEnabled(SuggestionType type, bool isEnabled);
    // What the editor's callbacks run.
    QCoro::Task<> reload();

    std::shared_ptr<SuggestionDomainService> suggestionDomainService() const { return m_suggestions; }
    ObservableQueryable<SuggestionType> &query() { return *m_query; }

signals:
    void changed();

private:
    void setLoading(bool value);

    std::shared_ptr<SuggestionDomainService> m_suggestions;
    Sleeper *m_sleeper;
    ObservableQueryable<SuggestionType> *m_query;
    bool m_isLoading = true;
    bool m_isResetting = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_successMessage;
};

} // namespace qw
