#pragma once

#include "core/Async.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionType.h"
#include "store/ObservableQueryable.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace qw {

class SuggestionDomainService;

// The suggestion history's logic: two live store queries (the history, the types that name
// it), the first-page load when the page is shown and the next-page loads while the spinner
// row under the last card is in view. Main thread only.
class SuggestionsPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 suggestionsPerPage = 2;
    static constexpr std::chrono::milliseconds pauseAfterLoad{300};

    SuggestionsPageModel(std::shared_ptr<SuggestionDomainService> service, PersistenceManager *store, Sleeper *sleeper,
                         QObject *parent = nullptr);
    ~SuggestionsPageModel() override;

    const QList<Suggestion> &suggestions() const { return m_suggestions->wrappedValue(); }
    const QList<SuggestionType> &suggestionTypes() const { return m_types->wrappedValue(); }
    bool hasSuggestions() const { return !suggestions().isEmpty(); }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingNextPage() const { return m_isLoadingNextPage; }
    // The suggestion count of the profile's default group, as the last load that reached the
    // backend got it; 0 until one has.
    qint64 totalSuggestionCount() const { return m_total; }
    // The spinner row stands under the last card while fewer than the total are shown.
    bool showsSpinnerRow() const;
    // The name of the first stored type (in sort order) with this key, else the key itself.
    QString suggestionName(const QString &typeKey) const;

    // Starts the first-page load; once per page.
    void start();
    // The spinner row came into view (true) or left it. Coming into view starts a next page.
    void setSpinnerRowVisible(bool visible);
    bool isSpinnerRowVisible() const { return m_spinnerRowVisible; }

signals:
    void changed();

private:
    QCoro::Task<> loadInitialSuggestions();
    QCoro::Task<> loadNextPage();
    void setLoading(bool value);
    void setLoadingNextPage(bool value);

    std::shared_ptr<SuggestionDomainService> m_service;
    Sleeper *m_sleeper;
    CancellationToken m_lifetime;   // cancelled when the page goes: pauses end at once
    std::unique_ptr<ObservableQueryable<Suggestion>> m_suggestions;
    std::unique_ptr<ObservableQueryable<SuggestionType>> m_types;
    bool m_started = false;
    bool m_isLoading = true;
    bool m_isLoadingNextPage = false;
    bool m_spinnerRowVisible = false;
    qint64 m_total = 0;
};

// What an error log line of a page may carry: the description and status, never a body.
QString loggableError(const std::exception &error);

} // namespace qw
