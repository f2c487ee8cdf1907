/*
 * Builds a fixed-size widget around a centred spinner; it handles no presses itself, and gives the
 * cancel hint both as tooltip and as accessible description, so that pointer and screen reader
 * users get the same words.
 */
#include "ActionLoadingFace.h"

#include "ActionView.h"
#include "ui/kit/Spinner.h"

#include <QVBoxLayout>

namespace qw {

ActionLoadingFace::ActionLoadingFace(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(tr("Loading..."));
    setAccessibleDescription(tr("Click or press Escape to cancel"));
    setToolTip(tr("Click or press Escape to cancel"));
    setCursor(Qt::PointingHandCursor);
    auto *loadingLayout = new QVBoxLayout(this);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(new kit::Spinner(ActionView::loadingIndicatorSize, this), 0, Qt::AlignCenter);
    setFixedSize(ActionView::loadingSize, ActionView::loadingSize);
}

} // namespace qw
