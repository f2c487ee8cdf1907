/*
 * Translates an element's AT-SPI role into the role name this layer works with, through one
 * switch. The role alone decides, except for text entries and some documents, where a state of the
 * element picks between two names. Several roles share a name, so the result cannot be turned back
 * into the role it came from.
 */
#include "AtspiRoles.h"

#include "AtspiElements.h"

namespace qw::atspi {

QString roleName(AtspiAccessible *a, AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    // Entry and text are treated alike: a multi-line entry is a text area, a single-line text a
    // field.
    case ATSPI_ROLE_TEXT: return hasState(a, ATSPI_STATE_MULTI_LINE) ? ax::RoleTextArea : ax::RoleTextField;
    case ATSPI_ROLE_PASSWORD_TEXT: return ax::RoleSecureTextField;
    // isProtectedRole() tests the AtspiRole, not this name, so a change here leaves that check as
    // it was.
    case ATSPI_ROLE_TERMINAL: return ax::RoleTerminal;
    case ATSPI_ROLE_COMBO_BOX: return ax::RoleComboBox;
    case ATSPI_ROLE_DOCUMENT_WEB: return ax::RoleWebArea;
    case ATSPI_ROLE_DOCUMENT_TEXT:
    // A document that is not editable is a plain group, while a web document above is a web area
    // either way.
    case ATSPI_ROLE_DOCUMENT_FRAME: return hasState(a, ATSPI_STATE_EDITABLE) ? ax::RoleTextArea : ax::RoleGroup;
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_LANDMARK:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_GROUPING: return ax::RoleGroup;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION: return ax::RoleStaticText;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_ALERT: return ax::RoleWindow;
    case ATSPI_ROLE_APPLICATION: return ax::RoleApplication;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON: return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX: return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON: return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_MENU_BAR: return QStringLiteral("AXMenuBar");
    case ATSPI_ROLE_MENU: return QStringLiteral("AXMenu");
    case ATSPI_ROLE_MENU_ITEM: return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_SCROLL_PANE: return QStringLiteral("AXScrollArea");
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX: return QStringLiteral("AXList");
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
    case ATSPI_ROLE_TREE: return QStringLiteral("AXTable");
    case ATSPI_ROLE_TOOL_BAR: return QStringLiteral("AXToolbar");
    case ATSPI_ROLE_PAGE_TAB_LIST: return QStringLiteral("AXTabGroup");
    case ATSPI_ROLE_IMAGE: return QStringLiteral("AXImage");
    case ATSPI_ROLE_LINK: return QStringLiteral("AXLink");
    case ATSPI_ROLE_SCROLL_BAR: return QStringLiteral("AXScrollBar");
    // ATSPI_ROLE_LIST_ITEM ends here too, though Tree::selectionRunsBeyond() handles it by its
    // AtspiRole.
    default: return ax::RoleUnknown;
    }
}

} // namespace qw::atspi
