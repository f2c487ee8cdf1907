/*
 * Declares the widget that fills the overlay window and links the state model, which it reads and
 * updates, with the placer that positions the window. Both are held by reference and must outlive
 * the widget.
 */
#pragma once

#include "ReceivedElement.h"
#include "accessibility/ElementInfo.h"
#include "ui/floating/Highlight.h"

#include <QWidget>

#include <optional>

namespace qw {

class FloatingWindowPlacer;
class OverlayStateModel;
class OverlayView;

// The overlay window's content: a clear square until configured, then the highlight.
class OverlayWindowContent : public QWidget {
    Q_OBJECT
public:
    OverlayWindowContent(OverlayStateModel &model, FloatingWindowPlacer &placer, HighlightMode mode,
                         QWidget *parent = nullptr);
    void receiveElementInfo(const std::optional<ElementInfo> &info);
    OverlayView *overlayView() const { return m_view; }

private:
    void refresh();

    OverlayStateModel &m_model;
    ReceivedElement m_received;
    FloatingWindowPlacer &m_placer;
    HighlightMode m_mode;
    // Null until the overlay is configured; afterwards a child of this widget, which Qt deletes
    // with it.
    OverlayView *m_view = nullptr;
};

} // namespace qw
