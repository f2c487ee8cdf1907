#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace qw::kit {

// A 40 x 40 circular button: the background disc, the inner half of a 1-pixel outline, and a
// named icon tinted in one colour at its own size in the centre. Clicking runs the action.
class RoundButton : public QAbstractButton {
    Q_OBJECT
public:
    static inline constexpr int diameter = 40;
    static inline constexpr int iconFrame = 16;

    RoundButton(const QString &assetName, const QColor &backgroundColor, const QColor &borderColor,
                const QColor &iconColor, std::function<void()> action, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {diameter, diameter}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_assetName;
    QColor m_background;
    QColor m_border;
    QColor m_icon;
    std::function<void()> m_action;
};

} // namespace qw::kit
