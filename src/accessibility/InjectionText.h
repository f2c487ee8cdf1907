// What the injection reads a field's text as: the characters browsers put into their
// accessible text that stand for nothing a person sees, told apart.
#pragma once

#include <QList>
#include <QString>

namespace qw::injection {

// Characters browsers put into their accessible text that stand for nothing a person sees.
inline bool isArtefact(QChar c) { return c == QChar(0xFEFF) || c == QChar(0x200B); }

// The visible text and, for each of its characters, its offset in the text it was read from.
struct Visible {
    QString text;
    QList<qsizetype> offsets;
};

Visible visibleOf(const QString &text);

} // namespace qw::injection
