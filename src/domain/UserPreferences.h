/*
 * Declares the suggestion preferences as a value and as a stored row, with UserPreferences
 * converting between them, and the panel positions with their text forms.
 */
#pragma once

#include "ModelIdentifier.h"
#include "Schema.h"

#include <QStringList>

namespace qw {

// The user's enabled suggestion types; local only and stored in plain text.
struct UserPreferencesModel {
    QString uuid;
    std::optional<QStringList> enabledSuggestionTypes; // absent until first filled

    friend bool operator==(const UserPreferencesModel &, const UserPreferencesModel &) = default;
};

// No field is encrypted, so the conversions copy the texts as they are.
struct UserPreferencesPersistentModel {
    std::optional<PersistentIdentifier> persistentIdentifier;
    QString uuid;
    std::optional<QStringList> enabledSuggestionTypes;
    // Not set by toPersistentModel, and left alone by update.
    std::optional<QString> pk;
    std::optional<QString> ik; // hex SHA-512 of uuid; copied by update

    static const RowSchema<UserPreferencesPersistentModel> &schema();
    void update(const UserPreferencesPersistentModel &other) { schema().update(*this, other); }
};

struct UserPreferences : EntityValue<UserPreferencesModel> {
    using Model = UserPreferencesModel;
    using PersistentModel = UserPreferencesPersistentModel;
    using EntityValue::EntityValue;

    PersistentModel toPersistentModel() const;
    static UserPreferences fromPersistentModel(const PersistentModel &stored);
};

// Store the rawValue text rather than the number, since reordering would change the numbers.
enum class PanelPosition { left, right, top, bottom };
QString rawValue(PanelPosition position);
std::optional<PanelPosition> panelPositionFromRawValue(const QString &raw);
// For showing only: its capital letter keeps panelPositionFromRawValue from reading it back.
QString displayName(PanelPosition position);
QList<PanelPosition> allPanelPositions();

} // namespace qw
