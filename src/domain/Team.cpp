/*
 * Converts teams between backend JSON, the domain value and the stored row, and maps team statuses
 * to and from text. A decoded response gives a team without links, while the row conversions also
 * carry the subscription and the members, by calling the conversions of those types. Status stays
 * plain text throughout, so a text the enum does not know survives each conversion.
 */
#include "Team.h"

#include "Json.h"

namespace qw {

const RowSchema<TeamPersistentModel> &TeamPersistentModel::schema()
{
    using S = RowSchema<TeamPersistentModel>;
    using P = TeamPersistentModel;
    // The second list declares links to other rows, separately from the team's own columns. Built
    // once, on the first call.
    static const S s(QStringLiteral("TeamPersistentModel"),
                     {
                         S::column("uuid", &P::uuid, Storage::Encrypted),
                         S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
                         S::column("ik", &P::ik, Storage::Plain, OnUpdate::Kept),
                         S::column("name", &P::name, Storage::Encrypted),
                         S::column("details", &P::details, Storage::Encrypted),
                         S::column("channelCount", &P::channelCount, Storage::Plain),
                         S::column("status", &P::status, Storage::Encrypted),
                         S::column("createdAt", &P::createdAt, Storage::Plain),
                         S::column("modifiedAt", &P::modifiedAt, Storage::Plain),
                     },
                     {
                         S::toOne("subscription", &P::subscription),
                         S::toMany("members", &P::members),
                     });
    return s;
}

TeamPersistentModel Team::toPersistentModel() const
{
    // channelCount has no field in TeamModel, so it stays 0 in a converted row; pk, ik and
    // persistentIdentifier stay absent.
    PersistentModel p;
    p.uuid = encryptedText(model.uuid);
    p.name = encryptedText(model.name);
    p.details = encryptedText(model.description);
    // Without a subscription the link stays absent, and no empty row is made for it.
    if (model.subscription)
        p.subscription = model.subscription->toPersistentModel();
    p.members = persistentModelsOf(model.members);
    p.status = encryptedText(model.status);
    p.createdAt = model.createdAt;
    p.modifiedAt = model.modifiedAt;
    return p;
}

Team Team::fromPersistentModel(const PersistentModel &p)
{
    Model m;
    m.uuid = decryptedText(p.uuid);
    m.name = decryptedText(p.name);
    m.description = decryptedText(p.details);
    // The test is needed because dereferencing an empty optional is undefined behaviour.
    if (p.subscription)
        m.subscription = Subscription::fromPersistentModel(*p.subscription);
    m.members = valuesOf<User>(p.members);
    m.status = decryptedText(p.status);
    m.createdAt = p.createdAt;
    m.modifiedAt = p.modifiedAt;
    return Team(std::move(m), identifierOf(p.persistentIdentifier));
}

Team Team::encryptedCopy() const
{
    // Starts from an empty model, so description, subscription and members are absent in the copy.
    // Only the status is encrypted; uuid and name are copied as they are, and the copy keeps the
    // identifier.
    Model m;
    m.uuid = model.uuid;
    m.name = model.name;
    m.status = encryptedText(model.status);
    m.createdAt = model.createdAt;
    m.modifiedAt = model.modifiedAt;
    return Team(std::move(m), identifier);
}

TeamAPIResponse TeamAPIResponse::fromJson(const QJsonObject &o)
{
    TeamAPIResponse r;
    r.id = json::requireString(o, QStringLiteral("id"));
    r.name = json::requireString(o, QStringLiteral("name"));
    r.description = json::optionalString(o, QStringLiteral("description"));
    r.subscriptionId = json::requireString(o, QStringLiteral("subscription_id"));
    r.teamStatus = json::requireString(o, QStringLiteral("team_status"));
    r.createdAt = json::requireString(o, QStringLiteral("created_at"));
    r.updatedAt = json::requireString(o, QStringLiteral("updated_at"));
    return r;
}

TeamAPIResponse TeamAPIResponse::fromJson(const QJsonValue &value) { return fromJson(json::requireObject(value)); }

QJsonObject TeamAPIResponse::toJson() const
{
    QJsonObject o{{"id", id},
                  {"name", name},
                  {"subscription_id", subscriptionId},
                  {"team_status", teamStatus},
                  {"created_at", createdAt},
                  {"updated_at", updatedAt}};
    // An absent description is left out of the object, not sent as null.
    if (description)
        o.insert(QStringLiteral("description"), *description);
    return o;
}

Team TeamAPIResponse::toDomain() const
{
    TeamModel m;
    m.uuid = id;
    m.name = name;
    m.description = description;
    m.status = teamStatus;
    // An unreadable text is replaced by the current time, so converting the same response twice
    // can give different times.
    m.createdAt = parseIsoSecondsOrNow(createdAt);
    m.modifiedAt = parseIsoSecondsOrNow(updatedAt);
    return Team(std::move(m));
}

// Takes just the two fields a request sends; status, dates and links are not part of it.
TeamAPIRequest::TeamAPIRequest(const Team &team) : name(team.model.name), description(team.model.description) {}

QJsonObject TeamAPIRequest::toJson() const
{
    QJsonObject o{{"name", name}};
    if (description)
        o.insert(QStringLiteral("description"), *description);
    return o;
}

TeamAPIRequest TeamAPIRequest::fromJson(const QJsonObject &o)
{
    return TeamAPIRequest(json::requireString(o, QStringLiteral("name")),
                          json::optionalString(o, QStringLiteral("description")));
}

QString rawValue(TeamStatus status)
{
    // There is no default case, so compilers that check enum switches can warn when a new
    // enumerator is not handled.
    switch (status) {
    case TeamStatus::active: return QStringLiteral("active");
    case TeamStatus::archived: return QStringLiteral("archived");
    case TeamStatus::deleted: return QStringLiteral("deleted");
    }
    // Reached only for a value outside the enumerators, such as a cast integer; the result is a
    // null string.
    return {};
}

std::optional<TeamStatus> teamStatusFromRawValue(const QString &raw)
{
    // Tries each status in turn with an exact, case-sensitive match: "archived" fails against
    // active and matches the second entry, while "Archived" or an empty text matches none and
    // gives nullopt. An enumerator missing from allTeamStatuses() would never be found here.
    for (TeamStatus s : allTeamStatuses())
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QList<TeamStatus> allTeamStatuses() { return {TeamStatus::active, TeamStatus::archived, TeamStatus::deleted}; }

// Uses the same encryption helper that toPersistentModel() applies to the status text.
QString encryptedValue(TeamStatus status) { return encryptedText(rawValue(status)); }

} // namespace qw
