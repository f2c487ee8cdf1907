#pragma once

#include "PromptTemplateTextView.h"

#include <QLabel>
#include <QString>

namespace qw::kit {

// The framed editor that screens place: 8-pixel padding on the text background, corners of
// radius 8 and a 1-pixel separator-coloured outline. It fills what its container gives it.
// With a character limit, a notice under the text says when input was cut to it.
class PromptTemplateEditor : public QWidget {
    Q_OBJECT
public:
    explicit PromptTemplateEditor(QWidget *parent = nullptr);

    PromptTemplateTextView *textView() const { return m_view; }
    QString templateText() const { return m_view->templateText(); }
    void setTemplateText(const QString &text) { m_view->setTemplateText(text); }
    void setCharacterLimit(qsizetype limit) { m_view->setCharacterLimit(limit); }
    QLabel *limitNotice() const { return m_notice; }
    // "A template holds at most N characters; ..."
    static QString limitNoticeText(qsizetype limit);

signals:
    void templateTextChanged(const QString &templateText);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PromptTemplateTextView *m_view;
    QLabel *m_notice;
};

} // namespace qw::kit
