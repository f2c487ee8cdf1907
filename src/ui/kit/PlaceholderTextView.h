#pragma once

#include <QColor>
#include <QPlainTextEdit>

#include <functional>

namespace qw::kit {

// An editable text view that draws a placeholder while it is empty, runs its action on Return
// (Ctrl+Return inserts a line break), and pastes or drops plain text only.
class PlaceholderTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    static inline constexpr int placeholderInset = 5;

    explicit PlaceholderTextView(QWidget *parent = nullptr);

    std::function<void()> action() const { return m_action; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    void runAction();

    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString &text);
    QColor placeholderTextColor() const { return m_placeholderColor; }
    void setPlaceholderTextColor(const QColor &color);

    // The text as typed: line breaks as "\n", every other character (no-break spaces
    // included) kept as it is.
    QString plainText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::function<void()> m_action;
    QString m_placeholder;
    QColor m_placeholderColor;
};

// The document's text without QTextDocument::toPlainText's folding of no-break spaces.
QString rawPlainText(const QTextDocument &document);

} // namespace qw::kit
