#pragma once

#include "SuggestionHistoryModel.h"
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

// The suggestion history's logic: the history as list rows read from the store a page at a
// time and kept up by its changes, a live query of the types that name it, the first-page load
// when the page is shown and the next-page loads while the spinner row under the last card is
// in view. Main thread only.
class SuggestionsPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 suggestionsPerPage = 2;
    static constexpr std::chrono::milliseconds pauseAfterLoad{300};

    SuggestionsPageModel(std::shared_ptr<SuggestionDomainService> service, PersistenceManager *store, Sleeper *sleeper,
                         QObject *parent = nullptr);
    ~SuggestionsPageModel() override;

    // The rows of the list: the stored history, read as far as the list was scrolled.
    SuggestionHistoryModel *history() const { return m_history; }
    // The stored suggestions the list has read so far, in list order.
    const QList<Suggestion> &suggestions() const { return m_history->suggestions(); }
    const QList<SuggestionType> &suggestionTypes() const { return m_types->wrappedValue(); }
    qint64 storedCount() const { return m_history->storedCount(); }
    bool hasSuggestions() const { return storedCount() > 0; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingNextPage() const { return m_isLoadingNextPage; }
    // Why the local history cannot be shown ("could not save the history on this computer: the
    // disk is full", "could not read the local history: the file is damaged"); empty while the
    // store answers. Set by a load the store failed, cleared by one it
    // served.
    const QString &loadError() const { return m_loadError; }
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

signals:
    void changed();

private:
    enum class Load { firstPage, nextPage };
    // Both loads: the group's total, then a page when fewer are stored, then the pause.
    QCoro::Task<> loadPage(Load which);
    void setLoadFlag(Load which, bool value);
    void changedState();

    // The store's own failure ends the load with the error shown; the backend's does not.
    void setLoadError(QString error);

    std::shared_ptr<SuggestionDomainService> m_service;
    PersistenceManager *m_store;
    Sleeper *m_sleeper;
    CancellationToken m_lifetime; // cancelled when the page goes: pauses end at once
    SuggestionHistoryModel *m_history;
    std::unique_ptr<ObservableQueryable<SuggestionType>> m_types;
    bool m_started = false;
    bool m_isLoading = true;
    bool m_isLoadingNextPage = false;
    bool m_spinnerRowVisible = false;
    qint64 m_total = 0;
    QString m_loadError;
};

// What an error log line of a page may carry: the description and status, never a body.
QString loggableError(const std::exception &error);

} // namespace qw
