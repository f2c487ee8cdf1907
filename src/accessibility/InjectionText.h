// What the injection reads a field's text as: the characters browsers put into their
// accessible text that stand for nothing a person sees, told apart.
#pragma once

#include "platform/ax/AXBackend.h"

#include <QList>
#include <QString>

#include <optional>

namespace qw::injection {

// Characters browsers put into their accessible text that stand for nothing a person sees.
inline bool isArtefact(QChar c) { return c == QChar(0xFEFF) || c == QChar(0x200B); }

// The visible text and, for each of its characters, its offset in the text it was read from.
struct Visible {
    QString text;
    QList<qsizetype> offsets;
};

Visible visibleOf(const QString &text);

// The element's whole text, asked now; unset where it cannot be read (`status` says why).
std::optional<QString> readValue(const AXElement &element, AXError *status = nullptr);

} // namespace qw::injection
