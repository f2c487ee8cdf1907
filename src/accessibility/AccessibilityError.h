#pragma once

#include "core/Error.h"

#include <QHashFunctions>
#include <optional>

namespace qw {

// The one failure type of text detection, analysis and injection.
class AccessibilityError : public Error {
public:
    enum Code {
        failedToGetFrame,
        failedToGetApplicationInfo,
        failedToInjectText,
        failedToGetFocusedElement,
        invalidUIElement,
        permissionsNotGranted,
        timeout,
        textNotSupported,
        failedToGetSelectionRange,
        processNotTrusted,
    };

    explicit AccessibilityError(Code code);

    Code code() const { return m_code; }
    static QString errorDescription(Code code);
    static std::optional<QString> recoverySuggestion(Code code);
    QString errorDescription() const { return errorDescription(m_code); }
    std::optional<QString> recoverySuggestion() const { return recoverySuggestion(m_code); }

    friend bool operator==(const AccessibilityError &a, const AccessibilityError &b) { return a.m_code == b.m_code; }
    friend size_t qHash(const AccessibilityError &e, size_t seed = 0) { return ::qHash(quintptr(e.m_code), seed); }

protected:
    // A case told in words of its own (a refusal that says why).
    AccessibilityError(Code code, QString description) : Error(std::move(description)), m_code(code) {}

private:
    Code m_code;
};

} // namespace qw
