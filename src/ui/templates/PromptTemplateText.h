#pragma once

#include <QList>
#include <QString>

namespace qw::kit {

// The text shown in place of every "{{TEXT}}" of a template: 14 UTF-16 code units.
const QString &promptTemplateToken();
// The placeholder a template holds where the selected text goes: "{{TEXT}}".
const QString &promptTemplatePlaceholder();

// A range of text in UTF-16 code units, as QString and QTextCursor count them.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// Template to display: every placeholder, left to right without overlap, becomes the token.
// `tokens`, when given, receives where each token stands in the result.
QString promptDisplayText(const QString &templateText, QList<TextRange> *tokens = nullptr);
// Display to template: every exact token text becomes the placeholder again.
QString promptTemplateFromDisplay(const QString &displayText);
// Where the token text stands in a display text (matched by text alone).
QList<TextRange> promptTokenRanges(const QString &displayText);

} // namespace qw::kit
