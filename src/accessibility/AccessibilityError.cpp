/*
 * Maps each failure code to a fixed description and, for some codes, to advice on what to do next.
 * Both lookups are static and work from a code alone; the constructor hands the description to the
 * Error base.
 */
#include "AccessibilityError.h"

namespace qw {

// Looks the text up from the parameter, because the base is built before m_code is set.
AccessibilityError::AccessibilityError(Code code) : Error(errorDescription(code)), m_code(code) {}

QString AccessibilityError::errorDescription(Code code)
{
    switch (code) {
    case failedToGetFrame: return QStringLiteral("Failed to get element frame");
    case failedToGetApplicationInfo: return QStringLiteral("Failed to get application information");
    case failedToInjectText: return QStringLiteral("Failed to inject text into element");
    case failedToGetFocusedElement: return QStringLiteral("Failed to get focused element");
    case invalidUIElement: return QStringLiteral("UI element is invalid or no longer exists");
    case permissionsNotGranted: return QStringLiteral("Accessibility permissions are not granted");
    case timeout: return QStringLiteral("Operation timed out");
    case textNotSupported: return QStringLiteral("Element does not support text operations");
    case failedToGetSelectionRange: return QStringLiteral("Failed to get text selection range");
    case processNotTrusted: return QStringLiteral("Process is not trusted for accessibility");
    }
    // Reached only by a value outside the enum; with no default label above, a compiler can warn
    // when a new code has no text.
    return {};
}

std::optional<QString> AccessibilityError::recoverySuggestion(Code code)
{
    // On this desktop the permission is the accessibility switch ("assistive technologies").
    static const QString grant = QStringLiteral(
        "Please turn on assistive technologies in your desktop's accessibility settings (Settings > Accessibility)");
    switch (code) {
    case invalidUIElement:
        return QStringLiteral("The element may have been removed. Try selecting a different element.");
    case permissionsNotGranted:
    case processNotTrusted: return grant;
    case timeout: return QStringLiteral("Try the operation again");
    // A code added later lands here without a warning and gives no advice.
    default: return std::nullopt;
    }
}

} // namespace qw
