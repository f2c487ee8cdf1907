#pragma once

#include <QAbstractButton>

#include <functional>

namespace qw::kit {

// A menu row: a named image at its own size in a 20 x 20 frame, 8 pixels, then the title in
// 14-pixel body text. Clicking runs the action when there is one.
class MenuItemView : public QAbstractButton {
    Q_OBJECT
public:
    static inline constexpr qreal imageFrame = 20;
    static inline constexpr qreal spacing = 8;

    MenuItemView(const QString &imageName, const QString &title, std::function<void()> action = {},
                 QWidget *parent = nullptr);
    QString title() const { return text(); }
    QString imageName() const { return m_imageName; }
    // The label alone: the image frame, and the spacing and title when there is a title.
    QSize contentSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_imageName;
    std::function<void()> m_action;
};

// A placeholder that takes no space and draws nothing.
class AlertView : public QWidget {
    Q_OBJECT
public:
    explicit AlertView(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {0, 0}; }
};

} // namespace qw::kit
