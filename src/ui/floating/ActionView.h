#pragma once

#include "ActionMenuState.h"
#include "ActionToolState.h"

#include <QAbstractButton>
#include <QKeyCombination>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace qw {

class OverlayStateModel;
namespace kit {
class StyledButton;
}

// The idle button of the action window: a 50 x 50 white square with rounded corners and the
// logo in its middle. The white button style's padding makes its label 72 x 56, centred and
// overflowing the square, so the style's border is cut off by the clip.
class ActionIdleButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int size = 50;
    static constexpr int logoSize = 40;
    explicit ActionIdleButton(QWidget *parent = nullptr);
    // The desktop-wide key that opens the list while the button stands at a selection (the
    // button's window never takes the keyboard focus).
    static QKeyCombination openShortcut();
    QSize sizeHint() const override { return QSize(size, size); }
    bool isPressed() const { return isDown(); }

protected:
    void paintEvent(QPaintEvent *) override;
};

// A suggestion row's button: the label padded 10 x 6 and, while the pointer is over it, a
// rounded ink fill at 8 % that fades in and out over 0.12 s. No pressed look of its own.
class HoverHighlightButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 6;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal hoverOpacity = 0.08;
    static constexpr int fadeMs = 120;

    explicit HoverHighlightButton(QWidget *label, QWidget *parent = nullptr);
    bool isHovered() const { return m_hovered; }
    // The keyboard's current row: drawn with the full hover fill, whatever the pointer does.
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    // 0 (no fill) to 1 (the full hover fill), as the fade stands.
    qreal fillLevel() const { return m_level; }
    void setHovered(bool hovered);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QWidget *m_label;
    bool m_hovered = false;
    bool m_current = false;
    qreal m_level = 0;
    QVariantAnimation m_fade;
};

// The suggested text: plain, black, wrapped at its width, read only. Only what comes into view
// is laid out (a long answer costs no more to show than its first lines), and its ideal
// height is that of the text up to a limit, measured on the first lines alone.
class AnswerTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    // The longest piece of text laid out at once.
    static constexpr qsizetype blockLength = 1000;

    explicit AnswerTextView(QWidget *parent = nullptr);
    const QString &answer() const { return m_answer; }
    void setAnswer(const QString &text);
    // The answer as the view holds it: paragraphs longer than a block cut into several.
    static QString shownText(const QString &text);
    // The text's height at `width`, or `limit` when it is taller.
    int heightUpTo(int width, int limit) const;

private:
    QString m_answer;
};

// The content of the action window: the face of the menu state over the menu's logic
// (ActionMenuState). The window around it follows its ideal size (measuredSizeChanged).
class ActionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 8;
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
    // The choices of the shown face in their order, and the keyboard's current one (null
    // until a key moved to one).
    QList<QAbstractButton *> choices() const;
    QAbstractButton *currentChoice() const { return m_current; }
    QWidget *loadingFace() const { return m_loading; }
    // The outline drawn around the current choice (null: none shown).
    QWidget *choiceRing() const;

    // The controls of the faces, for tests and the gallery.
    ActionIdleButton *idleButton() const { return m_idle; }
    QList<HoverHighlightButton *> suggestionRows() const { return m_rows; }
    QAbstractButton *closeSuggestionsButton() const;
    QAbstractButton *agreeButton() const;
    QAbstractButton *keepButton() const;
    AnswerTextView *suggestedTextView() const { return m_resultText; }
    QLabel *injectionErrorLabel() const { return m_errorLabel; }
    QLabel *emptyListLabel() const { return m_emptyLabel; }
    QLabel *selectionNoticeLabel() const { return m_selectionNotice; }
    QLabel *answerNoticeLabel() const { return m_answerNotice; }
    QScrollArea *optionsScrollArea() const { return m_optionsScroll; }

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
    // A press at `timestamp` and `globalPosition` is the second click of the double click that
    // opened the list: close to that press in time and in place.
    bool isSecondClickOfOpening(quint64 timestamp, QPointF globalPosition) const;

    void buildOptions();
    void buildResult();
    void rebuildRows();
    void refresh();
    void refreshResult();
    void refreshOptions();
    void showFace(ActionToolState state);

    QPointer<ActionMenuState> m_state;
    ActionToolState m_face = ActionToolState::idle;
    QSize m_lastMeasured;
    ActionIdleButton *m_idle = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_options = nullptr;
    QWidget *m_result = nullptr;
    QScrollArea *m_optionsScroll = nullptr;
    QWidget *m_rowsBox = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<HoverHighlightButton *> m_rows;
    QLabel *m_emptyLabel = nullptr;
    QLabel *m_selectionNotice = nullptr;
    kit::StyledButton *m_close = nullptr;
    AnswerTextView *m_resultText = nullptr;
    QLabel *m_answerNotice = nullptr;
    QLabel *m_errorLabel = nullptr;
    kit::StyledButton *m_agree = nullptr;
    kit::StyledButton *m_keep = nullptr;
    QPointer<QAbstractButton> m_current;
    QWidget *m_ring = nullptr;
    // The menu is driven by keys: each face shows its first choice as current.
    bool m_keyboard = false;
    bool m_autoCurrent = false;
    struct Press {
        quint64 timestamp;
        QPointF globalPosition;
    };
    std::optional<Press> m_openingPress;
};

} // namespace qw
