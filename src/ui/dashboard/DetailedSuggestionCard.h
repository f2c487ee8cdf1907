#pragma once

#include "domain/Suggestion.h"

#include <QWidget>

#include <functional>

namespace qw {

// One suggestion of the history: its type and application, then "Original" and "Suggestion"
// in tinted boxes. Read only; every text is shown as it is.
class DetailedSuggestionCard : public QWidget {
    Q_OBJECT
public:
    DetailedSuggestionCard(const Suggestion &suggestion, const std::function<QString(const QString &)> &suggestionName,
                           QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace qw
