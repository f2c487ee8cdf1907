#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <variant>

namespace qw {

// Status codes of the accessibility layer; the values match the well-known AX status codes so
// that logged numbers mean the same thing everywhere.
enum class AXError : int {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    notImplemented = -25208,
    apiDisabled = -25211,
    noValue = -25212,
    // The application did not answer in time (its bus call timed out): busy or stopped, it may
    // answer a moment later. Not one of the codes the Parts name.
    notResponding = -25290,
};

inline int axErrorCode(AXError e) { return static_cast<int>(e); }

class AXBackend;

// One reference to an element of another application. Every query hands out a new reference
// object, so the address of the object is the identity of the reference, not of the element.
class AXElementRef {
public:
    virtual ~AXElementRef() = default;
    virtual AXBackend *backend() const = 0;
};

using AXElement = std::shared_ptr<const AXElementRef>;
using AXElementList = QList<AXElement>;

// Character ranges are counted in UTF-16 code units.
struct AXRange {
    qint64 location = 0;
    qint64 length = 0;
    friend bool operator==(const AXRange &, const AXRange &) = default;
};

struct AXAttributedString {
    QString string;
};

// An attribute value. Points, sizes and rectangles are in the accessibility convention:
// origin at the top-left of the primary screen, y growing downward, logical pixels.
using AXValue = std::variant<std::monostate, bool, qint64, double, QString, AXAttributedString, AXElement,
                             AXElementList, AXRange, QPointF, QSizeF, QRectF>;

inline bool hasValue(const AXValue &v) { return !std::holds_alternative<std::monostate>(v); }

template<typename T>
const T *valueAs(const AXValue &v)
{
    return std::get_if<T>(&v);
}

// Attribute names as the element operations spell them.
namespace ax {
inline const QString Role = QStringLiteral("AXRole");
inline const QString Subrole = QStringLiteral("AXSubrole");
inline const QString Children = QStringLiteral("AXChildren");
inline const QString Parent = QStringLiteral("AXParent");
inline const QString Window = QStringLiteral("AXWindow");
inline const QString Editable = QStringLiteral("AXEditable");
inline const QString EditableAncestor = QStringLiteral("AXEditableAncestor");
inline const QString Value = QStringLiteral("AXValue");
inline const QString SelectedText = QStringLiteral("AXSelectedText");
inline const QString SelectedTextRange = QStringLiteral("AXSelectedTextRange");
// Whether the application reports a selection (it may still be empty): one question where the
// range takes two when nothing is selected (the caret's place is asked as well).
inline const QString HasSelectedText = QStringLiteral("AXHasSelectedText");
// Where the toolkit's own caret is (qint64, UTF-16 units of the text): where a paste lands
// when it is not at an end of the selection.
inline const QString InsertionPoint = QStringLiteral("AXInsertionPoint");
inline const QString Focused = QStringLiteral("AXFocused");
// Whether the element is in a window its application made active, its parents asked at this
// moment (bool): a browser keeps a background tab's field focused, but cut from every window.
inline const QString InActiveWindow = QStringLiteral("AXInActiveWindow");
// Whether the element's whole text has one format (bool): one run of text attributes.
inline const QString UniformFormat = QStringLiteral("AXUniformFormat");
inline const QString FocusedUIElement = QStringLiteral("AXFocusedUIElement");
inline const QString FocusedWindow = QStringLiteral("AXFocusedWindow");
inline const QString Title = QStringLiteral("AXTitle");
inline const QString LabelValue = QStringLiteral("AXLabelValue");
inline const QString Description = QStringLiteral("AXDescription");
inline const QString PlaceholderValue = QStringLiteral("AXPlaceholderValue");
inline const QString Position = QStringLiteral("AXPosition");
inline const QString Size = QStringLiteral("AXSize");
inline const QString BoundsForRange = QStringLiteral("AXBoundsForRange");
// The text of a range (parameter: an AXRange), cut where the text ends.
inline const QString StringForRange = QStringLiteral("AXStringForRange");
// Whether the text's attributes (bold, a link...) change where the range (parameter: an AXRange)
// begins or where it ends: it is an element's whole text, or begins or ends one.
inline const QString FormatChangesAtEdges = QStringLiteral("AXFormatChangesAtEdges");
inline const QString Toolkit = QStringLiteral("AXToolkit"); // "Gecko", "Chromium", "GTK", "Qt"…
inline const QString ToolkitVersion = QStringLiteral("AXToolkitVersion");

// A selection of more user-perceived characters than this is over-long: nothing is offered or
// written for it, so no more of it is read than shows that it is. The action menu takes its
// bound from here.
constexpr qsizetype selectionLengthBound = 10000;

// Roles.
inline const QString RoleTextField = QStringLiteral("AXTextField");
inline const QString RoleTextArea = QStringLiteral("AXTextArea");
inline const QString RoleComboBox = QStringLiteral("AXComboBox");
inline const QString RoleSearchField = QStringLiteral("AXSearchField");
inline const QString RoleStaticText = QStringLiteral("AXStaticText");
inline const QString RoleGroup = QStringLiteral("AXGroup");
inline const QString RoleWebArea = QStringLiteral("AXWebArea");
inline const QString RoleWindow = QStringLiteral("AXWindow");
inline const QString RoleApplication = QStringLiteral("AXApplication");
inline const QString RoleSecureTextField = QStringLiteral("AXSecureTextField");
inline const QString RoleTerminal = QStringLiteral("AXTerminal");
inline const QString RoleUnknown = QStringLiteral("AXUnknown");
} // namespace ax

} // namespace qw
