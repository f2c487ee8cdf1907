/*
 * Centres a spinner and a translated label under it in one column; the view owns both.
 */
#include "LoadingView.h"

#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Style.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qw {

LoadingView::LoadingView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    // With no spacing of its own, the layout leaves exactly the gap added between spinner and
    // label below.
    layout->setSpacing(kit::noSpacing);
    // The spinner is given 20 * 1.5 = 30.
    auto *spinner = new kit::Spinner(20 * 1.5, this);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addSpacing(kit::defaultSpacing);
    auto *label = new QLabel(tr("Loading..."), this);
    label->setObjectName(QStringLiteral("loadingText"));
    label->setStyleSheet(kit::textColorStyleSheet(kit::palette::secondaryLabel()));
    layout->addWidget(label, 0, Qt::AlignHCenter);
}

} // namespace qw
