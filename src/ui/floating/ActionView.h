#pragma once

#include "ActionIdleButton.h"
#include "ActionLoadingFace.h"
#include "ActionMenuState.h"
#include "ActionOptionsFace.h"
#include "ActionResultFace.h"
#include "ActionToolState.h"
#include "AnswerTextView.h"
#include "HoverHighlightButton.h"
#include "KeyboardRing.h"
#include "ui/kit/LayoutNames.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QKeyCombination>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;

namespace qw {

class OverlayStateModel;

// The content of the action window: the face of the menu state over the menu's logic
// (ActionMenuState), one face shown at a time at its ideal size, which the window around it
// follows (measuredSizeChanged).
class ActionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = int(kit::smallCardRadius);
    static constexpr int loadingSize = 60;
    // The indeterminate progress indicator of the small control size, centred in the face.
    static constexpr int loadingIndicatorSize = 16;
    static constexpr int resultWidth = 250;
    static constexpr int resultPadding = 12;
    static constexpr int resultTextMaximumHeight = 150;
    static constexpr int optionsMinimumWidth = 150;
    static constexpr int optionsMinimumHeight = 50;
    static constexpr int optionsPadding = 8;
    static constexpr int optionsListMaximumHeight = 300;
    static constexpr int rowLabelMaximumWidth = 200;
    static constexpr int descriptionMaximumLines = 10;
    static constexpr int noticeWidth = rowLabelMaximumWidth + 2 * HoverHighlightButton::horizontalPadding;

    ActionView(OverlayStateModel &model, ActionViewHooks hooks, ActionMenuServices services = {},
               QWidget *parent = nullptr);

    ActionMenuState &state() { return *m_state; }

    // The face's ideal size.
    QSize measuredSize() const;
    QSize sizeHint() const override { return measuredSize(); }

    bool isProcessing() const { return m_state->isProcessing(); }
    const std::optional<QString> &injectionError() const { return m_state->injectionError(); }
    ActionToolState shownFace() const { return m_face; }

    void openOptions() { m_state->openOptions(); }
    void closeAndReset() { m_state->closeAndReset(); }

    // The menu's keys, as a popup menu takes them: arrows, Tab and Home/End move between the
    // face's choices, Return, Enter and Space choose, Escape closes (the list), cancels (the
    // request) or keeps the original (the result). True when the key was the menu's.
    bool handleKey(QKeyCombination key);
    // Opens the list as the keyboard does: its first row is current from the start.
    void openFromKeyboard();
    // Escape on the loading face, or a click on it: the request is cancelled, the menu closes.
    void cancelRequest();
    // A press at `timestamp` (the window system's time) and `globalPosition` is the second
    // click of a double click whose first press was on the menu: close to it in time and place.
    bool isRestOfAClick(quint64 timestamp, QPointF globalPosition) const;
    // How long the second click of a double click may still follow the last press on the menu
    // (zero once the interval is over).
    std::chrono::milliseconds restOfAClickLeft() const;
    // The choices of the shown face in their order, and the keyboard's current one (null
    // until a key moved to one).
    QList<QAbstractButton *> choices() const;
    QAbstractButton *currentChoice() const { return m_ring ? m_ring->current() : nullptr; }
    QWidget *loadingFace() const { return m_loading; }
    // The outline drawn around the current choice (null: none shown).
    QWidget *choiceRing() const;

    // The controls of the faces, for tests and the gallery.
    ActionIdleButton *idleButton() const { return m_idle; }
    QList<HoverHighlightButton *> suggestionRows() const { return m_options->suggestionRows(); }
    QAbstractButton *closeSuggestionsButton() const;
    QAbstractButton *agreeButton() const;
    QAbstractButton *keepButton() const;
    AnswerTextView *suggestedTextView() const { return m_result->suggestedTextView(); }
    QLabel *injectionErrorLabel() const { return m_result->injectionErrorLabel(); }
    // What a write under way tells (the desktop is about to ask about keys).
    QLabel *applyNoticeLabel() const { return m_result->applyNoticeLabel(); }
    QLabel *emptyListLabel() const { return m_options->emptyListLabel(); }
    QLabel *selectionNoticeLabel() const { return m_options->selectionNoticeLabel(); }
    QLabel *answerNoticeLabel() const { return m_result->answerNoticeLabel(); }
    QScrollArea *optionsScrollArea() const { return m_options->optionsScrollArea(); }

signals:
    void measuredSizeChanged(QSize size);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setCurrent(QAbstractButton *choice);
    void moveCurrent(int step);
    void pickFirstChoice();
    void placeRing();
    void refreshAccessibleTexts();
    void refreshIdleButton();

    void rebuildRows();
    void refresh();
    void showFace(ActionToolState state);

    QPointer<ActionMenuState> m_state;
    ActionToolState m_face = ActionToolState::idle;
    QSize m_lastMeasured;
    ActionIdleButton *m_idle = nullptr;
    ActionLoadingFace *m_loading = nullptr;
    ActionOptionsFace *m_options = nullptr;
    ActionResultFace *m_result = nullptr;
    std::unique_ptr<KeyboardRing> m_ring;
    // The menu is driven by keys: each face shows its first choice as current.
    bool m_keyboard = false;
    bool m_autoCurrent = false;
    struct Press {
        quint64 timestamp;
        QPointF globalPosition;
        QDeadlineTimer restOfAClick; // runs out with the double-click interval
    };
    std::optional<Press> m_lastPress; // the last press on the menu that was a click of its own
    bool m_swallowingClick = false;   // the rest of a double click, up to its release
    bool m_clickOfItsOwn = false;     // a press let through, up to its release
};

} // namespace qw
