/*
 * Builds the dashboard's left column in an expanded and a compact form and switches between them
 * with the collapse flag. The sidebar hands builder functions and a width function to
 * SideBarContainerView. The toggle and the chevron only write the flag in DashboardStateModel; the
 * change comes back through follow(), which tells the container that its width is different. Page
 * buttons write the content state in the same model, so the sidebar never touches the pages
 * themselves. The account photo is kept in a model owned by the sidebar and so outlasts any one
 * compact form.
 */
#include "DashboardSidebarView.h"

#include "DashboardStateModel.h"
#include "DashboardViewParameters.h"
#include "DisplayComponents.h"
#include "SideBarContainerView.h"
#include "UserInfoView.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Images.h"
#include "ui/kit/RoundPortrait.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace qw {

namespace {
// A named image `height` high, its width from its aspect ratio.
QLabel *logo(const QString &name, qreal height, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // This first rendering serves only to learn the proportions. If it comes out 64 by 32, the
    // ratio is 2 and a logo 30 high becomes 60 by 30. A missing image or one of zero height counts
    // as square, which also avoids a division by zero.
    const QPixmap natural = kit::image(name, QSizeF(64, 64));
    const qreal ratio = natural.isNull() || natural.height() == 0 ? 1.0 : qreal(natural.width()) / natural.height();
    const QSizeF size(height * ratio, height);
    // Rendered a second time at the final size and for the parent's pixel ratio, so that the logo
    // is sharp on scaled displays.
    label->setPixmap(kit::image(name, size, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size.toSize());
    // A picture of the application's name: read out as that name.
    label->setAccessibleName(QStringLiteral("QuillderWaven"));
    return label;
}
} // namespace

DashboardMenuHeaderView::DashboardMenuHeaderView(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(kit::noSpacing);
    auto *row = new QHBoxLayout;
    row->setSpacing(kit::noSpacing);
    row->addWidget(logo(QStringLiteral("large_logo"), 32, this));
    row->addStretch(1);
    column->addLayout(row);
}

DashboardMenuView::DashboardMenuView(DashboardStateModel *dashboard, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::noSpacing);
    auto *toggle = new QToolButton(this);
    toggle->setAutoRaise(true);
    toggle->setStyleSheet(kit::bareToolButtonStyleSheet(0));
    const QPixmap icon = kit::image(QStringLiteral("split_view_toggle"), QSizeF(20, 20), devicePixelRatioF());
    toggle->setIcon(QIcon(icon));
    toggle->setIconSize(QSize(20, 20));
    toggle->setAccessibleName(tr("Collapse sidebar"));
    toggle->setCursor(Qt::PointingHandCursor);
    kit::showFocusRing(toggle);
    // The flag is read at the time of the click, not when the button is built, so the toggle stays
    // right when the chevron has changed the flag in between. A null dashboard makes the click do
    // nothing.
    connect(toggle, &QToolButton::clicked, this, [dashboard] {
        if (dashboard)
            dashboard->setSideMenuCollapsed(!dashboard->isSideMenuCollapsed());
    });
    row->addWidget(toggle);
    row->addStretch(1);
    m_toggle = toggle;
}

// The photo model is created in the initializer list because makeCompact() reads it, and the
// container made below is given that builder.
DashboardSidebarView::DashboardSidebarView(const DashboardEnvironment &env, QWidget *parent)
    : QWidget(parent), m_env(env), m_dashboard(env.dashboardState), m_photo(new CurrentUserModel(env.users, this))
{
    setObjectName(QStringLiteral("DashboardSidebarView"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Recorded before the container is built and the signal connected, so follow() compares
    // against the form that was first asked for.
    m_shownCollapsed = m_dashboard && m_dashboard->isSideMenuCollapsed();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DashboardStateModel *dashboard = m_dashboard;
    m_container = new SideBarContainerView(
        // Read only: the width follows the collapse flag.
        [dashboard] { return DashboardViewParameters::sidebarWidth(dashboard && dashboard->isSideMenuCollapsed()); },
        [this](QWidget *parent) { return makeFull(parent); },
        [this](QWidget *parent) {
            // The holder exists to put section spacing above and below the badge, which brings no
            // margins from here itself.
            auto *holder = new QWidget(parent);
            auto *box = new QVBoxLayout(holder);
            box->setContentsMargins(0, kit::sectionSpacing, 0, kit::sectionSpacing);
            box->addWidget(new UserInfoView(m_env, holder));
            return holder;
        },
        [this](QWidget *parent) { return makeCompact(parent); },
        [dashboard](QWidget *parent) {
            // The chevron hands over the state it wants, unlike the toggle, which negates the
            // current one.
            return new ChevronButton(
                [dashboard](bool collapsed) {
                    if (dashboard)
                        dashboard->setSideMenuCollapsed(collapsed);
                },
                parent);
        },
        this);
    layout->addWidget(m_container);
    if (m_dashboard)
        connect(m_dashboard, &DashboardStateModel::changed, this, &DashboardSidebarView::follow);
    // The portrait exists only once makeCompact() has run, and follow() clears the pointer on each
    // switch. A photo that arrives while there is none is not lost, since makeCompact() reads the
    // address from the model.
    connect(m_photo, &CurrentUserModel::changed, this, [this] {
        if (m_compactPortrait)
            m_compactPortrait->setUrl(m_photo->photoURL());
    });
    // Loading starts after the connection is made, so even an answer given at once would reach the
    // handler above.
    m_photo->load();
}

void DashboardSidebarView::follow()
{
    // Only the collapse flag changes the sidebar; other fields leave it (and the badge) alone.
    const bool collapsed = m_dashboard->isSideMenuCollapsed();
    if (collapsed == m_shownCollapsed)
        return;
    m_shownCollapsed = collapsed;
    // Must come before widthChanged(). It keeps a late photo from being sent to the portrait of
    // the form being left, and clearing it afterwards would wipe a new portrait that makeCompact()
    // stored during that call.
    m_compactPortrait = nullptr;
    m_container->widthChanged();
    // The horizontal size policy is Fixed, so the surrounding layout takes the width from the size
    // hint and has to be told that the hint may be different.
    updateGeometry();
}

QWidget *DashboardSidebarView::makeFull(QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *stack = new QVBoxLayout(w);
    stack->setContentsMargins(0, kit::defaultPadding, 0, 0);
    stack->setSpacing(kit::defaultSpacing);
    stack->addWidget(new DashboardMenuHeaderView(w));
    stack->addWidget(new DashboardMenuView(m_dashboard, w));
    stack->addSpacing(kit::largeSpacing);
    // QT_TR_NOOP only marks the labels for translation; tr() in the loop looks them up when the
    // form is built. A further page needs one more row here and a case in makeDashboardPage(). The
    // account page has no row, so no button made here leads to it.
    const struct {
        const char *label;
        DashboardContentState page;
    } pages[] = {{QT_TR_NOOP("Control Panel"), DashboardContentState::controlPanel},
                 {QT_TR_NOOP("Suggestion history"), DashboardContentState::suggestions},
                 {QT_TR_NOOP("Settings"), DashboardContentState::settings}};
    for (const auto &page : pages) {
        auto *button = new LabelButton(tr(page.label), LabelButton::dashboardButtonStyle(), w);
        DashboardStateModel *dashboard = m_dashboard;
        const DashboardContentState target = page.page;
        // The lambda takes copies of the pointer and the target because the table and the loop
        // variable are gone by the time of a click. With the button as context, the connection
        // ends when the button is destroyed.
        connect(button, &QAbstractButton::clicked, button, [dashboard, target] {
            if (dashboard)
                dashboard->setContentState(target);
        });
        stack->addWidget(button);
    }
    stack->addStretch(1);
    return w;
}

QWidget *DashboardSidebarView::makeCompact(QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *stack = new QVBoxLayout(w);
    stack->setContentsMargins(0, kit::defaultPadding, 0, 0);
    stack->setSpacing(kit::noSpacing);
    auto *logoRow = new QHBoxLayout;
    logoRow->setContentsMargins(17, 1, 16, 0);
    logoRow->addWidget(logo(QStringLiteral("logo_mid"), 30, w));
    logoRow->addStretch(1);
    stack->addLayout(logoRow);
    stack->addStretch(1);
    stack->addSpacing(kit::largeSpacing);
    stack->addWidget(kit::separatorLine(w, kit::palette::systemGray()));
    stack->addSpacing(kit::largeSpacing);
    auto *portraitRow = new QHBoxLayout;
    portraitRow->setContentsMargins(kit::defaultPadding, kit::sectionSpacing, kit::defaultPadding, kit::sectionSpacing);
    m_compactPortrait = new kit::RoundPortrait(w, 1);
    m_compactPortrait->setFixedSize(32, 32);
    // The address may have been loaded before this form was built, in which case no further change
    // signal would bring it.
    m_compactPortrait->setUrl(m_photo->photoURL());
    portraitRow->addWidget(m_compactPortrait, 0, Qt::AlignCenter);
    stack->addLayout(portraitRow);
    return w;
}

// Compares with the text on the button, so the label must be given as translated, not as the
// source string in the table. The result is null when nothing matches, and the pointer should not
// be kept across a switch of form.
QAbstractButton *DashboardSidebarView::pageButton(const QString &label) const
{
    for (auto *button : findChildren<LabelButton *>())
        if (button->text() == label)
            return button;
    return nullptr;
}

} // namespace qw
