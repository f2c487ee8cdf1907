/*
 * Covers a widget with a dimmed child that holds a spinner. The overlay filters its target's
 * events to follow its size and to stay above children added later, so it needs no place in the
 * target's layout. The free setLoading finds an existing overlay by object name and reuses it.
 */
#include "LoadingOverlay.h"

#include "Spinner.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace qw::kit {

LoadingOverlay::LoadingOverlay(QWidget *target) : QWidget(target)
{
    setObjectName(QStringLiteral("loadingOverlay"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_spinner = new Spinner(20, this);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    if (target) {
        target->installEventFilter(this);
        setGeometry(target->rect());
    }
    // A child that is not hidden explicitly would appear together with its target.
    hide();
}

void LoadingOverlay::setLoading(bool loading)
{
    m_loading = loading;
    if (loading) {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        // Siblings added while the overlay was idle lie above it until now.
        raise();
        show();
    } else {
        hide();
    }
}

bool LoadingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == parentWidget() && event->type() == QEvent::ChildAdded && m_loading)
        raise();
    // The filter only watches; the target still handles its own events.
    return false;
}

void LoadingOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor dim(Qt::black);
    dim.setAlphaF(dimOpacity);
    p.fillRect(rect(), dim);
}

LoadingOverlay *setLoading(QWidget *target, bool loading)
{
    // Direct children only, so the overlay of a nested widget is not taken for this one.
    auto *overlay = target->findChild<LoadingOverlay *>(QStringLiteral("loadingOverlay"), Qt::FindDirectChildrenOnly);
    if (!overlay)
        overlay = new LoadingOverlay(target);
    overlay->setLoading(loading);
    return overlay;
}

void setOptionalNavigationTitle(QWidget *widget, const std::optional<QString> &title)
{
    if (widget && title)
        widget->setWindowTitle(*title);
}

} // namespace qw::kit
