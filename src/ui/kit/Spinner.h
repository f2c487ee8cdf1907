#pragma once

#include <QTimer>
#include <QWidget>

namespace qw::kit {

// An indeterminate progress indicator: twelve fading spokes turning around the centre.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(qreal diameter = 20, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    int phase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    qreal m_diameter;
    int m_phase = 0;
    QTimer m_timer;
};

} // namespace qw::kit
