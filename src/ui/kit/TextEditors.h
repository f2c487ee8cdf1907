#pragma once

#include "PlaceholderTextView.h"

namespace qw::kit {

// A placeholder text view bound to a caller's string: setText() shows the caller's value
// (only when it differs from what is shown), textEdited() follows every edit at once.
// 16-pixel text in black, 5-pixel inset, transparent background, wrapped at its width.
class ResizableTextView : public PlaceholderTextView {
    Q_OBJECT
public:
    ResizableTextView(const QString &placeholderText, const QColor &placeholderColor, QWidget *parent = nullptr);

    QString text() const { return plainText(); }
    void setText(const QString &text);

signals:
    void textEdited(const QString &text);

private:
    bool m_applying = false;
};

// The ready-made editor: grey placeholder "Enter text or a prompt to check", corners rounded
// to 4 pixels, and a preferred height that follows its content.
class ExpandingTextEditor : public ResizableTextView {
    Q_OBJECT
public:
    explicit ExpandingTextEditor(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int contentHeight(int lines) const;
};

} // namespace qw::kit
