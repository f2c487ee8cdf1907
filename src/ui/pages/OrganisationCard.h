#pragma once

#include "core/Error.h"
#include "domain/Organisation.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace qw {

// Kinds of the channel, authorisation and security-check failures; nothing raises them yet.
class ChannelOperationError : public Error {
public:
    enum class Kind { failedCreatingChannel };
    explicit ChannelOperationError(Kind kind) : Error(QStringLiteral("failedCreatingChannel")), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    friend bool operator==(const ChannelOperationError &a, const ChannelOperationError &b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

enum class ChannelState { engaged, disengaged };

class FetchAuthorizationError : public Error {
public:
    enum class Kind { failedFetchingAuthorization };
    explicit FetchAuthorizationError(Kind kind) : Error(QStringLiteral("failedFetchingAuthorization")), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    friend bool operator==(const FetchAuthorizationError &a, const FetchAuthorizationError &b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

class SecurityCheckError : public Error {
public:
    enum class Kind { localCheckError, lakeraCheckFailure };
    explicit SecurityCheckError(Kind kind)
        : Error(kind == Kind::localCheckError ? QStringLiteral("localCheckError")
                                              : QStringLiteral("lakeraCheckFailure")),
          m_kind(kind)
    {}
    Kind kind() const { return m_kind; }
    friend bool operator==(const SecurityCheckError &a, const SecurityCheckError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

// One organisation: its name, its description when it has one, and two buttons that hand
// the request back to the owner. Placed by no screen yet.
class OrganisationCard : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onEdit;   // held; no control calls it
        std::function<void()> onDelete; // held; no control calls it
        std::function<void()> onCreateSubscription;
        std::function<void()> onCreateTeam;
    };

    OrganisationCard(const Organisation &organisation, Callbacks callbacks, QWidget *parent = nullptr);
    QAbstractButton *createSubscriptionButton() const { return m_createSubscription; }
    QAbstractButton *createTeamButton() const { return m_createTeam; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Callbacks m_callbacks;
    QAbstractButton *m_createSubscription = nullptr;
    QAbstractButton *m_createTeam = nullptr;
};

} // namespace qw
