#pragma once

#include <QAbstractButton>
#include <QKeyCombination>

namespace qw {

// The idle button of the action window: a 50 x 50 white square with rounded corners and the
// logo in its middle. The white button style's padding makes its label 72 x 56, centred and
// overflowing the square, so the style's border is cut off by the clip.
class ActionIdleButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int size = 50;
    static constexpr int logoSize = 40;
    explicit ActionIdleButton(QWidget *parent = nullptr);
    // The desktop-wide key that opens the list while the button stands at a selection (the
    // button's window never takes the keyboard focus).
    static QKeyCombination openShortcut();
    QSize sizeHint() const override { return QSize(size, size); }

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace qw
