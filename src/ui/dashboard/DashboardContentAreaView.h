#pragma once

#include "DashboardStateModel.h"
#include "DashboardEnvironment.h"

#include <QWidget>

class QVBoxLayout;

namespace qw {

class DashboardContentHeaderView;

// The page for one state of the content area, built anew.
QWidget *makeDashboardPage(DashboardContentState state, const SessionEnvironment &env, QWidget *parent);
// The dashboard's background behind the sidebar and the pages: the content background,
// inherited by the pages as their window colour.
void applyDashboardWindowStyle(QWidget *view);

// The right-hand part of the dashboard: the header, and below it the page `contentState`
// selects. A page that is left is discarded; showing it again builds it anew.
class DashboardContentAreaView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardContentAreaView(const DashboardEnvironment &env, QWidget *parent = nullptr);

    DashboardContentHeaderView *header() const { return m_header; }
    QWidget *page() const { return m_page; }

private:
    void follow();

    DashboardEnvironment m_env;
    QVBoxLayout *m_column = nullptr;
    DashboardContentHeaderView *m_header = nullptr;
    QWidget *m_page = nullptr;
    DashboardContentState m_shown = DashboardContentState::controlPanel;
};

} // namespace qw
