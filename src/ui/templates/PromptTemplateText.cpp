/*
 * Converts between a template and its display text by exact text replacement, and locates the
 * tokens in a display text.
 */
#include "PromptTemplateText.h"

#include "core/Constants.h"

namespace qw::kit {

const QString &promptTemplatePlaceholder()
{
    static const QString text = qw::config::textPlaceholder();
    return text;
}

const QString &promptTemplateToken()
{
    static const QString token = QStringLiteral(" \U0001F4DD Your Text ");
    return token;
}

QString promptDisplayText(const QString &templateText, QList<TextRange> *tokens)
{
    const QString &token = promptTemplateToken();
    const QStringList pieces = templateText.split(promptTemplatePlaceholder());
    QString display;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        display += pieces[i];
        if (i + 1 < pieces.size()) {
            // Recorded before the token is added, while display.size() is still its start:
            // "A{{TEXT}}B" gives {1, 14}.
            if (tokens)
                tokens->append({display.size(), token.size()});
            display += token;
        }
    }
    return display;
}

QString promptTemplateFromDisplay(const QString &displayText)
{
    QString text = displayText;
    return text.replace(promptTemplateToken(), promptTemplatePlaceholder());
}

QList<TextRange> promptTokenRanges(const QString &displayText)
{
    QList<TextRange> ranges;
    const QString &token = promptTemplateToken();
    // The search resumes after each match, so the ranges come out in ascending order and never
    // overlap; without a token the list is empty.
    for (qsizetype at = displayText.indexOf(token); at >= 0; at = displayText.indexOf(token, at + token.size()))
        ranges.append({at, token.size()});
    return ranges;
}

} // namespace qw::kit
