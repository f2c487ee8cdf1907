/*
 * Maps the suggestion preferences to and from their plain-text row, and panel positions to and
 * from their names. The row's ik is derived from the uuid on each conversion. The panel functions
 * rest on rawValue and allPanelPositions, which must both cover a new position.
 */
#include "UserPreferences.h"

#include "core/Helpers.h"

namespace qw {

const RowSchema<UserPreferencesPersistentModel> &UserPreferencesPersistentModel::schema()
{
    using S = RowSchema<UserPreferencesPersistentModel>;
    using P = UserPreferencesPersistentModel;
    static const S s(QStringLiteral("UserPreferencesPersistentModel"),
                     {
                         S::column("uuid", &P::uuid, Storage::Plain),
                         S::column("enabledSuggestionTypes", &P::enabledSuggestionTypes, Storage::Plain),
                         S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
                         S::column("ik", &P::ik, Storage::Plain),
                     });
    return s;
}

UserPreferencesPersistentModel UserPreferences::toPersistentModel() const
{
    PersistentModel p;
    const QString digest = sha512Hex(model.uuid);
    // An empty digest leaves ik absent rather than storing an empty text.
    if (!digest.isEmpty())
        p.ik = digest;
    p.uuid = model.uuid;
    p.enabledSuggestionTypes = model.enabledSuggestionTypes;
    return p;
}

UserPreferences UserPreferences::fromPersistentModel(const PersistentModel &p)
{
    return UserPreferences(Model{p.uuid, p.enabledSuggestionTypes}, identifierOf(p.persistentIdentifier));
}

QString rawValue(PanelPosition position)
{
    switch (position) {
    case PanelPosition::left: return QStringLiteral("left");
    case PanelPosition::right: return QStringLiteral("right");
    case PanelPosition::top: return QStringLiteral("top");
    case PanelPosition::bottom: return QStringLiteral("bottom");
    }
    // Reached only by a value outside the four positions, such as one cast from an integer.
    return {};
}

std::optional<PanelPosition> panelPositionFromRawValue(const QString &raw)
{
    // The match is exact and case-sensitive: "left" is found, "Left" gives none.
    for (PanelPosition p : allPanelPositions())
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

QString displayName(PanelPosition position)
{
    const QString raw = rawValue(position);
    // Turns "left" into "Left"; an empty name stays empty.
    return raw.left(1).toUpper() + raw.mid(1);
}

QList<PanelPosition> allPanelPositions()
{
    return {PanelPosition::left, PanelPosition::right, PanelPosition::top, PanelPosition::bottom};
}

} // namespace qw
