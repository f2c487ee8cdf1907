#pragma once

#include "DashboardEnvironment.h"

#include <QAbstractButton>
#include <QWidget>

namespace qw::kit {
class RoundPortrait;
}

namespace qw {

class CurrentUserModel;
class DashboardStateModel;
class SideBarContainerView;

// The logo at the head of the expanded sidebar, 32 high at the leading edge.
class DashboardMenuHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardMenuHeaderView(QWidget *parent = nullptr);
};

// The toggle under the logo: each click negates the sidebar's collapse flag.
class DashboardMenuView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardMenuView(DashboardStateModel *dashboard, QWidget *parent = nullptr);
    QAbstractButton *toggle() const { return m_toggle; }

private:
    QAbstractButton *m_toggle = nullptr;
};

// The dashboard's left column: expanded 240 wide (logo, toggle, three page buttons, user
// badge) or compact 64 wide (small logo, portrait) with the chevron; follows the collapse flag.
class DashboardSidebarView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardSidebarView(const DashboardEnvironment &env, QWidget *parent = nullptr);

    SideBarContainerView *container() const { return m_container; }
    // The compact form's photo address, loaded each time the sidebar is shown.
    CurrentUserModel *accountPhoto() const { return m_photo; }
    QAbstractButton *pageButton(const QString &label) const;

private:
    QWidget *makeFull(QWidget *parent);
    QWidget *makeCompact(QWidget *parent);
    void follow();

    DashboardEnvironment m_env;
    DashboardStateModel *m_dashboard;
    CurrentUserModel *m_photo;
    SideBarContainerView *m_container = nullptr;
    kit::RoundPortrait *m_compactPortrait = nullptr;
    bool m_shownCollapsed = false;
};

} // namespace qw
