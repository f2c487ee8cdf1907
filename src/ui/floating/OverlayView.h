#pragma once

#include "Highlight.h"
#include "accessibility/ElementInfo.h"

#include <QWidget>

#include <optional>

namespace qw {

class OverlayStateModel;

// The passive highlight of the overlay window: a rounded rectangle of the selection's size
// while an element with a non-empty frame is known, a clear 50 x 50 square otherwise.
class OverlayView : public QWidget {
    Q_OBJECT
public:
    static constexpr int placeholderSize = 50;

    OverlayView(OverlayStateModel &model, HighlightMode mode, QWidget *parent = nullptr);

    static bool hasElementInfo(const std::optional<ElementInfo> &info) { return info.has_value(); }
    // Only the size of the frame counts; its origin never moves the drawing.
    static bool hasValidFrame(const std::optional<ElementInfo> &info);
    // The highlight's size, absent when the clear placeholder shows.
    std::optional<QSizeF> highlightSize() const;
    HighlightMode mode() const { return m_mode; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void refresh();
    QRectF highlightRect() const;

    OverlayStateModel &m_model;
    HighlightMode m_mode;
};

} // namespace qw
