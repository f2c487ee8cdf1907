#pragma once

#include "ActionToolState.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace qw {

class OverlayStateModel;

// What the action menu asks of the text-field monitor while it is open.
struct ActionViewHooks {
    std::function<void()> pauseForUserInteraction;
    std::function<void()> resumeAfterUserInteraction;
};

// The idle button of the action window: a 50 x 50 white square with rounded corners and the
// logo in its middle. The white button style's padding makes its label 72 x 56, centred and
// overflowing the square, so the style's border is cut off by the clip.
class ActionIdleButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int size = 50;
    static constexpr int logoSize = 40;
    explicit ActionIdleButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(size, size); }
    bool isPressed() const { return m_pressed; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    bool m_pressed = false;
};

// The content of the action window. Shows the face of the menu state; the window around it
// follows its ideal size (measuredSizeChanged).
class ActionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 8;

    ActionView(OverlayStateModel &model, ActionViewHooks hooks, QWidget *parent = nullptr);

    // The face's ideal size.
    QSize measuredSize() const;
    QSize sizeHint() const override { return measuredSize(); }

    bool isProcessing() const { return m_isProcessing; }
    const std::optional<QString> &injectionError() const { return m_injectionError; }
    ActionToolState shownFace() const { return m_face; }

    // The idle button's action.
    void openOptions();
    // Returns the menu to its idle button.
    void closeAndReset();
    void handleStateChange(ActionToolState previous, ActionToolState current);

signals:
    void measuredSizeChanged(QSize size);

protected:
    void paintEvent(QPaintEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void showFace(ActionToolState state);

    OverlayStateModel &m_model;
    ActionViewHooks m_hooks;
    bool m_isProcessing = false;
    std::optional<QString> m_injectionError;
    ActionToolState m_face = ActionToolState::idle;
    QSize m_lastMeasured;
    ActionIdleButton *m_idle = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_options = nullptr;
    QWidget *m_result = nullptr;
};

} // namespace qw
