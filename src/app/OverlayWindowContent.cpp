/*
 * Creates the highlight view when the model reports the overlay configured, and asks the placer to
 * position the window when the element or the tool state changes. Incoming elements are written to
 * the shared model first and the window is positioned afterwards. On a model change, Qt runs the
 * slots in connection order: repaint holding is updated before refresh() may build the view.
 */
#include "OverlayWindowContent.h"

#include "FloatingWindowPlacer.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/floating/OverlayView.h"

#include <QVBoxLayout>

namespace qw {

OverlayWindowContent::OverlayWindowContent(OverlayStateModel &model, FloatingWindowPlacer &placer, HighlightMode mode,
                                           QWidget *parent)
    : QWidget(parent), m_model(model), m_placer(placer), m_mode(mode)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Connected before the view is made, so the view's repaint for a change comes after it.
    m_placer.holdRepaintsWhileParked(this);
    connect(&m_model, &OverlayStateModel::changed, this, [this] { m_placer.updateRepaints(); });
    connect(&m_model, &OverlayStateModel::changed, this, &OverlayWindowContent::refresh);
    connect(&m_model, &OverlayStateModel::actionToolStateAssigned, this,
            [this](ActionToolState previous, ActionToolState current) {
                // Assigning the state it already has does not reposition the window.
                if (previous != current && m_model.isOverlayConfigured())
                    m_placer.positionOverlayWindow();
            });
    refresh();
}

void OverlayWindowContent::refresh()
{
    // An existing view is kept, so repeated model changes build no second one.
    if (!m_model.isOverlayConfigured() || m_view)
        return;
    m_view = new OverlayView(m_model, m_mode, this);
    layout()->addWidget(m_view);
    m_view->show();
}

void OverlayWindowContent::receiveElementInfo(const std::optional<ElementInfo> &info)
{
    // Until the overlay is configured the element is dropped without m_received being consulted.
    if (!m_model.isOverlayConfigured() || !m_received.changesTo(info))
        return;
    m_model.setElementInfo(info);
    if (!info)
        m_model.setActionToolState(ActionToolState::idle);
    // The call takes no frame, so the element and the idle state must be in the model before it.
    m_placer.positionOverlayWindow();
}

} // namespace qw
