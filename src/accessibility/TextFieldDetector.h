#pragma once

#include "AccessibilityError.h"
#include "ElementInfo.h"
#include "platform/Platform.h"

#include <optional>

namespace qw {

class AXElementRegistry;

class TextFieldDetectorError : public Error {
public:
    // notEditableElement: a read-only view; splitCharacterSelection: an end of the selection
    // lies inside a user-perceived character.
    enum Code { nonSelectedError, notEditableElement, splitCharacterSelection };
    explicit TextFieldDetectorError(Code code);
    Code code() const { return m_code; }

private:
    Code m_code;
};

// Decides whether the user has selected text in an element and builds its ElementInfo.
// Keeps no state between calls. Main thread only.
class TextFieldDetector {
public:
    static constexpr double padding = 4.0;
    static constexpr int windowSearchLimit = 20;
    static constexpr int ancestorSearchLimit = 10;
    static constexpr double minimumAncestorSide = 10.0;

    // Null arguments take the shared platform's workspace and screens and the shared registry.
    explicit TextFieldDetector(Workspace *workspace = nullptr, Screens *screens = nullptr,
                               AXElementRegistry *registry = nullptr);

    // Throws TextFieldDetectorError (nonSelectedError, notEditableElement,
    // splitCharacterSelection) or AccessibilityError
    // (failedToGetApplicationInfo, failedToGetFrame).
    ElementInfo detect(const AXElement &element) const;
    QPair<QString, QString> getApplicationInfo(const AXElement &element) const; // name, app id
    // Without `measureSelection` (an over-long selection, which a toolkit takes seconds to
    // measure and nothing is offered for) the field's frame stands for the selection's.
    QRectF calculateFrame(const AXElement &element, bool measureSelection = true) const;

    std::optional<QRectF> windowFrame(const AXElement &element, double screenHeight) const;
    std::optional<QRectF> elementFrame(const AXElement &element, double screenHeight) const;
    std::optional<QRectF> elementFrameInWindow(const AXElement &element, double screenHeight) const;
    std::optional<QRectF> ancestorFrame(const AXElement &element, double screenHeight) const;
    AXElement findWindow(const AXElement &element) const;
    static QRectF toScreenCoordinates(const QRectF &rect, double screenHeight);
    static qint64 selectionRangeLength(const AXValue &value);
    // Whether an end of the selection `range` (holding `selected`) lies inside a user-perceived
    // character: 👍🏽 cut after 👍, a flag halved, an e without its accent. Such a selection is
    // not offered: moving its ends would offer what the user did not select, and writing it
    // would leave half a character behind. Reads a few characters on either side.
    static bool splitsCharacter(const AXElement &element, const AXRange &range, const QString &selected);
    // Whether an end of `selected`, between `before` and `after`, is no boundary of a
    // user-perceived character.
    static bool splitsCharacter(const QString &before, const QString &selected, const QString &after);
    static constexpr qint64 characterContext = 32; // UTF-16 units read on either side

private:
    // The element's position and size as the bus tells them (before the conversion).
    std::optional<QRectF> positionAndSize(const AXElement &element) const;
    Workspace *workspace() const;
    Screens *screens() const;
    AXElementRegistry &registry() const;

    Workspace *m_workspace;
    Screens *m_screens;
    AXElementRegistry *m_registry;
};

} // namespace qw
