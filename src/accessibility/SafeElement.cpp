#include "SafeElement.h"

#include "platform/Platform.h"

namespace qw {

namespace {
const QStringList textInputRoles = {ax::RoleTextField,   ax::RoleTextArea,   ax::RoleComboBox,
                                    ax::RoleSearchField, ax::RoleStaticText, ax::RoleGroup};
} // namespace

const QSet<QString> &SafeElement::editableRoles()
{
    static const QSet<QString> roles{ax::RoleTextField, ax::RoleTextArea, ax::RoleComboBox, ax::RoleSearchField};
    return roles;
}

// Browsers as the workspace names them: by an application id the window carries, the Flatpak
// id of its sandbox, the id its window class maps to, else its window class instance or program
// name (the desktop file's name for Debian's packages).
const QSet<QString> &SafeElement::browserAppIds()
{
    static const QSet<QString> ids{
        // Firefox and its relatives.
        QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("org.mozilla.firefox_esr"),
        QStringLiteral("firefox"),
        QStringLiteral("firefox-esr"),
        QStringLiteral("navigator"), // Firefox's window class instance
        QStringLiteral("io.gitlab.librewolf-community"),
        QStringLiteral("librewolf"),
        QStringLiteral("one.ablaze.floorp"),
        QStringLiteral("org.torproject.torbrowser-launcher"),
        QStringLiteral("torbrowser"),
        // Chromium and the browsers built on it.
        QStringLiteral("org.chromium.Chromium"),
        QStringLiteral("chromium"),
        QStringLiteral("chromium-browser"),
        QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.google.ChromeDev"),
        QStringLiteral("google-chrome"),
        QStringLiteral("google-chrome-stable"),
        QStringLiteral("google-chrome-beta"),
        QStringLiteral("google-chrome-unstable"),
        QStringLiteral("com.microsoft.Edge"),
        QStringLiteral("microsoft-edge"),
        QStringLiteral("microsoft-edge-stable"),
        QStringLiteral("microsoft-edge-beta"),
        QStringLiteral("microsoft-edge-dev"),
        QStringLiteral("com.brave.Browser"),
        QStringLiteral("brave-browser"),
        QStringLiteral("com.vivaldi.Vivaldi"),
        QStringLiteral("vivaldi-stable"),
        QStringLiteral("com.opera.Opera"),
        QStringLiteral("opera"),
        QStringLiteral("io.github.ungoogled_software.ungoogled_chromium"),
        // WebKitGTK, QtWebEngine and others.
        QStringLiteral("org.gnome.Epiphany"),
        QStringLiteral("epiphany"),
        QStringLiteral("epiphany-browser"),
        QStringLiteral("org.kde.falkon"),
        QStringLiteral("falkon"),
        QStringLiteral("org.kde.konqueror"),
        QStringLiteral("konqueror"),
        QStringLiteral("org.qutebrowser.qutebrowser"),
        QStringLiteral("qutebrowser"),
    };
    return ids;
}

std::optional<AXValue> SafeElement::getAttribute(const AXElement &element, const QString &attribute)
{
    AXValue value;
    if (ax::copyAttribute(element, attribute, &value) != AXError::success || !hasValue(value))
        return std::nullopt;
    return value;
}

std::optional<AXValue> SafeElement::getParameterizedAttribute(const AXElement &element, const QString &attribute,
                                                              const AXValue &parameter)
{
    AXValue value;
    if (ax::copyParameterizedAttribute(element, attribute, parameter, &value) != AXError::success || !hasValue(value))
        return std::nullopt;
    return value;
}

bool SafeElement::isValid(const AXElement &element)
{
    qint64 pid = 0;
    return ax::getPid(element, &pid) == AXError::success && pid > 0;
}

AXElementList SafeElement::getChildren(const AXElement &element)
{
    if (!isValid(element))
        return {};
    const auto value = getAttribute(element, ax::Children);
    const AXElementList *list = value ? valueAs<AXElementList>(*value) : nullptr;
    if (!list)
        return {};
    AXElementList out;
    for (const AXElement &c : *list)
        if (isValid(c))
            out.append(c);
    return out;
}

AXElement SafeElement::applicationElement(qint64 pid)
{
    auto backend = Platform::shared().ax;
    if (!backend)
        return {};
    AXElement app = backend->createApplication(pid);
    qint64 back = 0;
    if (!app || ax::getPid(app, &back) != AXError::success || back != pid)
        return {};
    return app;
}

bool SafeElement::belongsToProcess(const AXElement &element, qint64 pid)
{
    qint64 p = 0;
    return ax::getPid(element, &p) == AXError::success && p == pid;
}

void SafeElement::traverse(const AXElement &root, int maxDepth,
                           const std::function<bool(const AXElement &, int)> &visitor)
{
    const std::function<void(const AXElement &, int)> visit = [&](const AXElement &e, int depth) {
        if (depth >= maxDepth || !isValid(e))
            return;
        if (!visitor(e, depth))
            return;
        for (const AXElement &c : getChildren(e))
            visit(c, depth + 1);
    };
    visit(root, 0);
}

std::optional<QString> SafeElement::getRole(const AXElement &element)
{
    const auto v = getAttribute(element, ax::Role);
    const QString *s = v ? valueAs<QString>(*v) : nullptr;
    return s ? std::optional<QString>(*s) : std::nullopt;
}

std::optional<QString> SafeElement::getSubrole(const AXElement &element)
{
    const auto v = getAttribute(element, ax::Subrole);
    const QString *s = v ? valueAs<QString>(*v) : nullptr;
    return s ? std::optional<QString>(*s) : std::nullopt;
}

AXElement SafeElement::asElement(const std::optional<AXValue> &value)
{
    const AXElement *e = value ? valueAs<AXElement>(*value) : nullptr;
    return e ? *e : AXElement{};
}

bool SafeElement::isTrue(const AXElement &element, const QString &attribute)
{
    const auto v = getAttribute(element, attribute);
    const bool *b = v ? valueAs<bool>(*v) : nullptr;
    return b && *b;
}

bool SafeElement::isProtected(const AXElement &element)
{
    const auto role = getRole(element);
    if (role == ax::RoleSecureTextField || role == ax::RoleTerminal)
        return true;
    return getSubrole(element) == ax::RoleSecureTextField;
}

std::optional<QString> SafeElement::getSelectedText(const AXElement &element)
{
    if (!isValid(element) || isProtected(element))
        return std::nullopt;
    const auto range = getAttribute(element, ax::SelectedTextRange);
    const AXRange *r = range ? valueAs<AXRange>(*range) : nullptr;
    if (!r || r->length <= 0)
        return std::nullopt;
    const auto text = getAttribute(element, ax::SelectedText);
    const QString *s = text ? valueAs<QString>(*text) : nullptr;
    if (!s || s->isEmpty())
        return std::nullopt;
    return *s;
}

QString SafeElement::getText(const AXElement &element)
{
    if (!isValid(element) || isProtected(element))
        return {};
    if (auto selected = getSelectedText(element))
        return *selected;
    QStringList parts;
    for (const QString &attr : {ax::Value, ax::Title, ax::LabelValue, ax::Description, ax::PlaceholderValue}) {
        const auto v = getAttribute(element, attr);
        if (!v)
            continue;
        if (const QString *s = valueAs<QString>(*v); s && !s->isEmpty())
            parts.append(*s);
        else if (const AXAttributedString *a = valueAs<AXAttributedString>(*v); a && !a->string.isEmpty())
            parts.append(a->string);
    }
    return parts.join(QLatin1Char(' '));
}

bool SafeElement::isEditable(const AXElement &element)
{
    if (isProtected(element))
        return false;
    if (isTrue(element, ax::Editable))
        return true;
    const auto role = getRole(element);
    if (role && editableRoles().contains(*role))
        return true;
    return asElement(getAttribute(element, ax::EditableAncestor)) != nullptr;
}

bool SafeElement::isReadOnly(const AXElement &element)
{
    const auto v = getAttribute(element, ax::Editable);
    const bool *editable = v ? valueAs<bool>(*v) : nullptr;
    return editable && !*editable && !asElement(getAttribute(element, ax::EditableAncestor));
}

bool SafeElement::isTextInput(const AXElement &element)
{
    if (isEditable(element))
        return true;
    if (isProtected(element))
        return false;
    const auto role = getRole(element);
    if (!role)
        return false;
    if (editableRoles().contains(*role))
        return true;
    // The range first: the value of an element with text is all of it.
    const bool anyText = getAttribute(element, ax::SelectedTextRange) || getAttribute(element, ax::SelectedText) ||
                         getAttribute(element, ax::Value);
    return anyText && textInputRoles.contains(*role);
}

bool SafeElement::isBrowser(const QString &appId)
{
    if (appId.isEmpty())
        return false;
    // Window classes and program names come in either case ("Navigator", "Chromium").
    static const QSet<QString> folded = [] {
        QSet<QString> out;
        for (const QString &id : browserAppIds())
            out.insert(id.toCaseFolded());
        return out;
    }();
    return folded.contains(appId.trimmed().toCaseFolded());
}

bool SafeElement::isBrowserApplication(const QString &appId, const AXElement &applicationElement)
{
    if (isBrowser(appId))
        return true;
    return applicationElement && ax::toolkitQuirks(applicationElement).rendersWebContent;
}

bool SafeElement::isInWebArea(const AXElement &element)
{
    if (getRole(element) == ax::RoleWebArea)
        return true;
    AXElement current = element;
    for (int level = 0; level < webAreaAncestorLimit; ++level) {
        if (getRole(current) == ax::RoleWebArea)
            return true;
        current = asElement(getAttribute(current, ax::Parent));
        if (!current)
            break;
    }
    return false;
}

AXElement SafeElement::findTextInputInWebArea(const AXElement &element, int maxDepth)
{
    if (isEditable(element))
        return element;
    const auto role = getRole(element);
    if (role && (*role == ax::RoleGroup || *role == ax::RoleTextField || *role == ax::RoleTextArea) &&
        isTrue(element, ax::Focused) &&
        (getAttribute(element, ax::SelectedTextRange) || getAttribute(element, ax::Value)))
        return element;
    return searchFocusedTextInput(element, 0, maxDepth);
}

AXElement SafeElement::searchFocusedTextInput(const AXElement &element, int currentDepth, int maxDepth)
{
    if (currentDepth >= maxDepth || !isValid(element))
        return {};
    if (isEditable(element) && isTrue(element, ax::Focused))
        return element;
    for (const AXElement &child : getChildren(element)) {
        if (isTrue(child, ax::Focused) && (isEditable(child) || isTextInput(child)))
            return child;
        if (AXElement found = searchFocusedTextInput(child, currentDepth + 1, maxDepth))
            return found;
    }
    return {};
}

AXElement SafeElement::findFocusedInputInWebArea(const AXElement &webArea)
{
    const AXElement focused = asElement(getAttribute(webArea, ax::FocusedUIElement));
    if (focused && isValid(focused)) {
        if (isEditable(focused) || isTextInput(focused))
            return focused;
        if (AXElement found = findTextInputInWebArea(focused, focusedInputSearchDepth))
            return found;
    }
    return findTextInputInWebArea(webArea, webAreaSearchDepth);
}

} // namespace qw
