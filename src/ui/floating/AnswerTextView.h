#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace qw {

// The suggested text: plain, black, wrapped at its width, read only. Only what comes into view
// is laid out (a long answer costs no more to show than its first lines), and its ideal
// height is that of the text up to a limit, measured on the first lines alone.
class AnswerTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    // The longest piece of text laid out at once.
    static constexpr qsizetype blockLength = 1000;

    explicit AnswerTextView(QWidget *parent = nullptr);
    const QString &answer() const { return m_answer; }
    void setAnswer(const QString &text);
    // The answer as the view holds it: paragraphs longer than a block cut into several.
    static QString shownText(const QString &text);
    // The text's height at `width`, or `limit` when it is taller.
    int heightUpTo(int width, int limit) const;

private:
    QString m_answer;
};

} // namespace qw
