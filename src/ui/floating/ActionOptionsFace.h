#pragma once

#include "HoverHighlightButton.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace qw {

class ActionMenuState;
namespace kit {
class StyledButton;
}

// The menu's list: a row for each enabled suggestion type (it asks for that suggestion), a
// notice while the selection cannot be sent, and "Close suggestions".
class ActionOptionsFace : public QWidget {
    Q_OBJECT
public:
    // `pressFilter` is given the presses on the rows and the close button.
    ActionOptionsFace(ActionMenuState &state, QObject *pressFilter, QWidget *parent = nullptr);

    // The rows made anew for the enabled types.
    void rebuildRows();
    // The notice and the rows follow the menu's state; the list takes its rows' size, up to
    // its maximum height, and scrolls beyond it.
    void refresh();
    // The rows that can be chosen, then the close button.
    QList<QAbstractButton *> choices() const;

    QList<HoverHighlightButton *> suggestionRows() const { return m_rows; }
    kit::StyledButton *closeSuggestionsButton() const { return m_close; }
    QLabel *emptyListLabel() const { return m_emptyLabel; }
    QLabel *selectionNoticeLabel() const { return m_selectionNotice; }
    QScrollArea *optionsScrollArea() const { return m_optionsScroll; }

private:
    QPointer<ActionMenuState> m_state;
    QObject *m_pressFilter;
    QScrollArea *m_optionsScroll = nullptr;
    QWidget *m_rowsBox = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<HoverHighlightButton *> m_rows;
    QLabel *m_emptyLabel = nullptr;
    QLabel *m_selectionNotice = nullptr;
    kit::StyledButton *m_close = nullptr;
};

} // namespace qw
