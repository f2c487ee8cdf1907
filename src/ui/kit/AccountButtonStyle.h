#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace qw {

// The outlined look of the login, account and organisation buttons: an optional image and
// the label, padded 16 x 8, filled, rounded and outlined at 1 point; pressed draws the whole
// at 0.99 scale and opacity 0.8. The enabled flag changes nothing.
struct AccountButtonStyle {
    QColor foregroundColor;
    QColor backgroundColor;
    QColor borderColor;
    qreal cornerRadius = 8;
    std::optional<QString> imageName;

    static constexpr qreal horizontalPadding = 16;
    static constexpr qreal verticalPadding = 8;
    static constexpr qreal pressedScale = 0.99;
    static constexpr qreal pressedOpacity = 0.8;
    static constexpr qreal imageSpacing = 6; // the platform's default stack spacing

    // Ink on white, outlined in border grey, radius 8: "Log me in" and "Logout".
    static AccountButtonStyle outlined(std::optional<QString> imageName = std::nullopt);
};

// The text-field look matching AccountButtonStyle: the text padded on all four sides, filled,
// in the foreground colour, rounded and outlined at 1 point, with no bezel or focus frame of
// the desktop's. Nothing in the application applies it yet; it holds only what it is given.
struct AccountTextFieldModifier {
    QColor foregroundColor;
    QColor backgroundColor;
    QColor borderColor;
    qreal cornerRadius = 0;
    qreal padding = 10;

    // Gives `field` this look; a later call with another modifier replaces it.
    void apply(QLineEdit *field) const;
};

// A button drawn with an AccountButtonStyle; its label is its accessible name.
class AccountButton : public QAbstractButton {
    Q_OBJECT
public:
    AccountButton(const QString &text, AccountButtonStyle style, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QSize imageSize() const;
    AccountButtonStyle m_style;
};

// A white panel rounded at 12 on all corners, a 26-point medium title (verbatim) above its
// content, 32 points inside and 24 points of margin left and right. As large as its content.
class RoundBox : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 12;
    static constexpr int outerMargin = 24;
    static constexpr int innerPadding = 32;
    static constexpr int spacing = 24;

    RoundBox(const QString &title, QWidget *content, QWidget *parent = nullptr);
    QWidget *panel() const { return m_panel; }
    QWidget *content() const { return m_content; }
    QLabel *titleLabel() const { return m_title; }

private:
    QWidget *m_panel = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
};

} // namespace qw
