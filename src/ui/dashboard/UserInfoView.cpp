/*
 * Loads the current user and shows portrait and name as one clickable row that switches the
 * dashboard to the account page. The model's coroutine reports its result through changed, upon
 * which the view copies name and photo into its widgets. The view refreshes once before loading,
 * so the model's starting values show until an answer arrives.
 */
#include "UserInfoView.h"

#include "DashboardStateModel.h"
#include "services/UserDomainService.h"
#include "ui/kit/Images.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RoundPortrait.h"
#include "DashboardEnvironment.h"
#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace qw {

CurrentUserModel::CurrentUserModel(std::shared_ptr<UserDomainService> users, QObject *parent)
    : QObject(parent), m_users(std::move(users))
{}

void CurrentUserModel::load()
{
    if (m_users)
        loadUser();
}

QCoro::Task<> CurrentUserModel::loadUser()
{
    // The model may be destroyed during the wait, so no member is touched afterwards until this
    // pointer has been checked. The copied service pointer keeps the service alive for the call.
    QPointer<CurrentUserModel> self(this);
    std::shared_ptr<UserDomainService> users = m_users;
    try {
        const User user = co_await users->currentUser();
        if (!self)
            co_return;
        m_name = user.model.firstName + QLatin1Char(' ') + user.model.lastName;
        m_photoURL = user.model.photoURL;
        m_loaded = true;
        emit changed();
    } catch (const std::exception &) {
        // Not signed in or not stored: the badge keeps what it shows.
    }
}

UserInfoView::UserInfoView(const DashboardEnvironment &env, QWidget *parent)
    : QAbstractButton(parent), m_dashboard(env.dashboardState), m_model(new CurrentUserModel(env.users, this))
{
    setObjectName(QStringLiteral("UserInfoView"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::noSpacing);
    m_portrait = new kit::RoundPortrait(this, 1);
    m_portrait->setFixedSize(32, 32);
    row->addWidget(m_portrait);
    row->addSpacing(kit::defaultSpacing);
    m_name = kit::plainLabel(QString(), kit::fonts::regular14(), kit::palette::primaryText(), this, true);
    // Name and portrait let mouse events through, so a press on either reaches the button beneath
    // them.
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_portrait->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_name, 1);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_dashboard)
            m_dashboard->setContentState(DashboardContentState::account);
    });
    connect(m_model, &CurrentUserModel::changed, this, &UserInfoView::refresh);
    refresh();
    m_model->load();
}

QString UserInfoView::shownName() const { return m_name->text(); }

void UserInfoView::refresh()
{
    m_name->setText(m_model->name());
    setAccessibleName(m_model->name());
    m_portrait->setUrl(m_model->photoURL());
    updateGeometry();
}

// QAbstractButton requires an override; the child widgets draw all there is to see.
void UserInfoView::paintEvent(QPaintEvent *) {}

} // namespace qw
