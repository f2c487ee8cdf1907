#pragma once

#include "domain/User.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class QLabel;

namespace qw::kit {
class RoundPortrait;
}

namespace qw {

class DashboardStateModel;
class UserDomainService;
struct DashboardEnvironment;

// The signed-in user as a view shows it: loaded once when the view appears; a failure keeps
// what is shown ("n/a" and no photo at first), unlogged.
class CurrentUserModel : public QObject {
    Q_OBJECT
public:
    explicit CurrentUserModel(std::shared_ptr<UserDomainService> users, QObject *parent = nullptr);

    const QString &name() const { return m_name; }
    const std::optional<QUrl> &photoURL() const { return m_photoURL; }
    bool hasLoaded() const { return m_loaded; }
    void load();

signals:
    void changed();

private:
    QCoro::Task<> loadUser();

    std::shared_ptr<UserDomainService> m_users;
    QString m_name = QStringLiteral("n/a");
    std::optional<QUrl> m_photoURL;
    bool m_loaded = false;
};

// The sidebar's user badge: portrait and full name; a click opens the account page.
class UserInfoView : public QAbstractButton {
    Q_OBJECT
public:
    explicit UserInfoView(const DashboardEnvironment &env, QWidget *parent = nullptr);
    QString shownName() const;
    CurrentUserModel *model() const { return m_model; }
    kit::RoundPortrait *portrait() const { return m_portrait; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();

    DashboardStateModel *m_dashboard;
    CurrentUserModel *m_model;
    kit::RoundPortrait *m_portrait = nullptr;
    QLabel *m_name = nullptr;
};

} // namespace qw
