#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace qw::kit {

// Three grey dots in a pill that swell and shrink one after another while text is produced.
// The pill's size is fixed by its layout; the dots' scale never moves anything.
class TypingIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int dotCount = 3;
    static constexpr qreal dotSize = 8;
    static constexpr qreal dotSpacing = 4;
    static constexpr qreal horizontalPadding = 12;
    static constexpr qreal verticalPadding = 8;
    static constexpr qreal cornerRadius = 16;
    static constexpr qreal restOffset = 0;        // the scale before the view is first shown
    static constexpr qreal animatedOffset = 0.3;  // the value it animates to
    static constexpr qreal legSeconds = 0.6;      // one swell or one shrink
    static constexpr qreal dotDelaySeconds = 0.2; // per dot index
    static constexpr int frameIntervalMs = 16;

    explicit TypingIndicator(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The scale of dot `index` `elapsed` seconds after the view came on screen: ease-in-out
    // legs of 0.6 s between 1 + restOffset and 1 + animatedOffset, each in the opposite
    // direction of the one before, starting after index x 0.2 s.
    static qreal dotScale(int index, qreal elapsedSeconds);
    // The dot's centre in the widget: it does not depend on the scale.
    static QPointF dotCentre(int index);
    qreal elapsedSeconds() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QTimer m_frames;
    QElapsedTimer m_shownFor;
};

} // namespace qw::kit
