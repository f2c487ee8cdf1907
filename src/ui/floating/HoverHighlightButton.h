#pragma once

#include "ui/kit/LayoutNames.h"

#include <QAbstractButton>
#include <QVariantAnimation>

namespace qw {

// A suggestion row's button: the label padded 10 x 6 and, while the pointer is over it, a
// rounded ink fill at 8 % that fades in and out over 0.12 s. No pressed look of its own.
class HoverHighlightButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 6;
    static constexpr qreal cornerRadius = kit::smallCardRadius;
    static constexpr qreal hoverOpacity = 0.08;
    static constexpr int fadeMs = 120;

    explicit HoverHighlightButton(QWidget *label, QWidget *parent = nullptr);
    bool isHovered() const { return m_hovered; }
    // The keyboard's current row: drawn with the full hover fill, whatever the pointer does.
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    // 0 (no fill) to 1 (the full hover fill), as the fade stands.
    qreal fillLevel() const { return m_level; }
    void setHovered(bool hovered);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *m_label;
    bool m_hovered = false;
    bool m_current = false;
    qreal m_level = 0;
    QVariantAnimation m_fade;
};

} // namespace qw
