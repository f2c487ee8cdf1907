#pragma once

#include "ui/session/SessionEnvironment.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;

namespace qw {

class AccountButton;
namespace kit {
class RoundPortrait;
}

// The account page's logic: the signed-in user's names, e-mail address and portrait copied
// from the local store, and the sign-out.
class AccountViewState : public QObject {
    Q_OBJECT
public:
    explicit AccountViewState(const SessionEnvironment &env, QObject *parent = nullptr);

    QString firstName() const { return m_firstName; }
    QString lastName() const { return m_lastName; }
    QString email() const { return m_email; }
    std::optional<QUrl> photo() const { return m_photo; }
    bool isLoading() const { return m_isLoading; }

    void load();
    // Signs out and then shows the login page, whatever the sign-out's outcome.
    void logout();

signals:
    void changed();

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runLogout();

    SessionEnvironment m_env;
    QString m_firstName = QStringLiteral("n/a");
    QString m_lastName = QStringLiteral("n/a");
    QString m_email = QStringLiteral("n/a");
    std::optional<QUrl> m_photo;
    bool m_isLoading = false;
};

// The dashboard's account page: "Account" (portrait, first and last name, e-mail address),
// "Logout", "Delete account" (by writing to support) and "About". Nothing can be edited.
class AccountView : public QWidget {
    Q_OBJECT
public:
    explicit AccountView(const SessionEnvironment &env, QWidget *parent = nullptr);

    AccountViewState &state() { return m_state; }
    AccountButton *logoutButton() const { return m_logout; }
    AccountButton *aboutButton() const { return m_about; }
    QLabel *firstNameLabel() const { return m_firstName; }
    QLabel *lastNameLabel() const { return m_lastName; }
    QLabel *emailLabel() const { return m_email; }
    kit::RoundPortrait *portrait() const { return m_portrait; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    AccountViewState m_state;
    bool m_loaded = false;
    QLabel *m_firstName = nullptr;
    QLabel *m_lastName = nullptr;
    QLabel *m_email = nullptr;
    kit::RoundPortrait *m_portrait = nullptr;
    QWidget *m_spinner = nullptr;
    AccountButton *m_logout = nullptr;
    AccountButton *m_about = nullptr;
};

} // namespace qw
