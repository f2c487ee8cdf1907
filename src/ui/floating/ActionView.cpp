#include "ActionView.h"

#include "MenuChoiceAccessible.h"
#include "OverlayStateModel.h"
#include "ui/kit/ButtonStyles.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QStyleHints>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <initializer_list>

namespace qw {

namespace {
bool isMouseButtonEvent(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
}
} // namespace

// ---- the view

ActionView::ActionView(OverlayStateModel &model, ActionViewHooks hooks, ActionMenuServices services, QWidget *parent)
    : QWidget(parent), m_state(new ActionMenuState(model, std::move(hooks), std::move(services), this))
{
    // Before any button is made: a screen reader's view of a button is made once, when first asked.
    MenuChoiceAccessible::installFactory();
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);

    m_idle = new ActionIdleButton(this);
    m_idle->installEventFilter(this);
    connect(m_idle, &QAbstractButton::clicked, m_state, &ActionMenuState::openOptions);

    m_loading = new ActionLoadingFace(this);
    m_loading->installEventFilter(this);
    m_options = new ActionOptionsFace(*m_state, this, this);
    m_result = new ActionResultFace(*m_state, this);
    m_ring = std::make_unique<KeyboardRing>(this);
    connect(m_options->optionsScrollArea()->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ActionView::placeRing);

    connect(m_state, &ActionMenuState::changed, this, &ActionView::refresh);
    connect(m_state, &ActionMenuState::suggestionTypesChanged, this, [this] {
        rebuildRows();
        refresh();
    });
    connect(&model, &OverlayStateModel::actionToolStateAssigned, this,
            [this](ActionToolState, ActionToolState current) { showFace(current); });
    // The list's notice and rows follow the selection while the list is open.
    connect(&model, &OverlayStateModel::changed, this, [this] {
        refreshIdleButton();
        refreshAccessibleTexts();
        if (m_face == ActionToolState::options)
            refresh();
    });
    rebuildRows();
    showFace(model.actionToolState());
}

QAbstractButton *ActionView::closeSuggestionsButton() const { return m_options->closeSuggestionsButton(); }
QAbstractButton *ActionView::agreeButton() const { return m_result->agreeButton(); }
QAbstractButton *ActionView::keepButton() const { return m_result->keepButton(); }

void ActionView::rebuildRows()
{
    m_options->rebuildRows();
    refreshAccessibleTexts();
    // The rows the keyboard stood on are gone; a list opened by keys starts on its first row.
    if (!choices().contains(currentChoice()))
        setCurrent(nullptr);
    if (m_keyboard && (!currentChoice() || m_autoCurrent) && m_face == ActionToolState::options)
        pickFirstChoice();
}

void ActionView::refresh()
{
    m_options->refresh();
    m_result->refresh();
    showFace(m_state->state());
    // A choice that was switched off (a row while a request runs) is no longer current.
    if (currentChoice() && !choices().contains(currentChoice()))
        setCurrent(nullptr);
    if (m_keyboard && (!currentChoice() || m_autoCurrent))
        pickFirstChoice();
    placeRing();
}

void ActionView::pickFirstChoice()
{
    // Until a key moves it, the current choice is the face's first one as it stands now (the
    // rows come on when the list has loaded and no request runs).
    const QList<QAbstractButton *> all = choices();
    QAbstractButton *first = all.isEmpty() ? nullptr : all.first();
    if (first != currentChoice())
        setCurrent(first);
    m_autoCurrent = true;
}

QSize ActionView::measuredSize() const
{
    switch (m_face) {
    case ActionToolState::idle: return QSize(ActionIdleButton::size, ActionIdleButton::size);
    case ActionToolState::loading: return QSize(loadingSize, loadingSize);
    case ActionToolState::action: return QSize(resultWidth, qMax(m_result->layout()->sizeHint().height(), 1));
    case ActionToolState::options: {
        const QSize content = m_options->layout()->sizeHint();
        return QSize(qMax(content.width(), optionsMinimumWidth), qMax(content.height(), optionsMinimumHeight));
    }
    }
    return {};
}

void ActionView::showFace(ActionToolState state)
{
    const bool faceChanged = state != m_face;
    if (faceChanged || m_lastMeasured.isEmpty()) {
        m_options->refresh();
        m_result->refresh();
    }
    m_face = state;
    if (faceChanged) {
        setCurrent(nullptr);
        if (state == ActionToolState::idle) {
            m_keyboard = false;
            // A click on the menu shown next is its own, not the rest of one on the menu that went.
            m_lastPress.reset();
        }
    }
    refreshIdleButton();
    m_loading->setVisible(state == ActionToolState::loading);
    m_options->setVisible(state == ActionToolState::options);
    m_result->setVisible(state == ActionToolState::action);
    const QSize measured = measuredSize();
    for (QWidget *face : std::initializer_list<QWidget *>{m_idle, m_loading, m_options, m_result}) {
        if (face->isVisibleTo(this))
            face->setGeometry(QRect(QPoint(0, 0), measured));
    }
    updateGeometry();
    update();
    if (measured != m_lastMeasured) {
        const bool first = m_lastMeasured.isEmpty();
        m_lastMeasured = measured;
        if (!first)
            emit measuredSizeChanged(measured);
    }
    if (faceChanged && m_keyboard)
        pickFirstChoice();
    placeRing();
}

void ActionView::refreshIdleButton()
{
    // Parked with nothing selected, the button is not there for anyone: not drawn, and not
    // listed by screen readers.
    m_idle->setVisible(m_face == ActionToolState::idle && m_state->model().elementInfo().has_value());
}

void ActionView::refreshAccessibleTexts()
{
    // Each control says what it acts on: the selected text in the application it is in.
    const std::optional<ElementInfo> &info = m_state->model().elementInfo();
    const QString where = info && !info->applicationName.isEmpty()
                              ? tr("the selected text in %1").arg(info->applicationName)
                              : tr("the selected text");
    const QList<SuggestionType> types = m_state->enabledSuggestionTypes();
    const QList<HoverHighlightButton *> rows = m_options->suggestionRows();
    for (qsizetype i = 0; i < rows.size() && i < types.size(); ++i) {
        const QString description = types.at(i).model.description;
        rows.at(i)->setAccessibleDescription(description.isEmpty() ? tr("Suggest a rewrite of %1").arg(where)
                                                                   : tr("%1 (%2)").arg(description, where));
    }
    m_idle->setAccessibleDescription(tr("Suggestions for %1").arg(where));
    agreeButton()->setAccessibleDescription(tr("Replace %1 with the suggestion").arg(where));
    keepButton()->setAccessibleDescription(tr("Leave %1 as it is").arg(where));
    closeSuggestionsButton()->setAccessibleDescription(tr("Close the list, leaving %1 as it is").arg(where));
}

QWidget *ActionView::choiceRing() const { return m_ring ? m_ring->outline() : nullptr; }

QList<QAbstractButton *> ActionView::choices() const
{
    switch (m_face) {
    case ActionToolState::options: return m_options->choices();
    case ActionToolState::action: return m_result->choices();
    case ActionToolState::idle:
    case ActionToolState::loading: break;
    }
    return {};
}

void ActionView::setCurrent(QAbstractButton *choice)
{
    if (!m_ring)
        return;
    m_ring->setCurrent(choice);
    if (auto *row = qobject_cast<HoverHighlightButton *>(choice))
        m_options->optionsScrollArea()->ensureWidgetVisible(row, 0, 0);
}

void ActionView::moveCurrent(int step)
{
    m_autoCurrent = false;
    setCurrent(m_ring->stepFrom(choices(), step));
}

void ActionView::placeRing()
{
    if (m_ring)
        m_ring->place();
}

void ActionView::openFromKeyboard()
{
    if (m_face != ActionToolState::idle || !m_state->model().elementInfo())
        return;
    m_keyboard = true;
    m_state->openOptions();
}

void ActionView::cancelRequest()
{
    if (m_face != ActionToolState::loading)
        return;
    // Leaving the loading face is what cancels the request (its answer is no longer wanted).
    m_state->closeAndReset();
}

bool ActionView::handleKey(QKeyCombination combination)
{
    const Qt::Key key = combination.key();
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers() & ~Qt::KeypadModifier;
    // Shift, Ctrl and Alt held over the menu's own keys change nothing: the menu has the keys
    // while it is open, and a hand resting on a modifier is no other command. Space and the
    // idle button's keys stay plain (Ctrl+Alt+Space opens the menu).
    const bool menuKey = key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up ||
                         key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Tab ||
                         key == Qt::Key_Backtab || key == Qt::Key_Home || key == Qt::Key_End;
    const bool held = (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == Qt::NoModifier;
    const bool plain = modifiers == Qt::NoModifier || (m_face != ActionToolState::idle && menuKey && held);
    const bool back = key == Qt::Key_Backtab || (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier) && held);
    if (key == Qt::Key_Escape && plain) {
        switch (m_face) {
        case ActionToolState::idle: return false;
        case ActionToolState::loading: cancelRequest(); return true;
        case ActionToolState::options: m_state->closeSuggestions(); return true;
        case ActionToolState::action: m_state->keepOriginal(); return true;
        }
    }
    const bool choose = plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
    if (m_face == ActionToolState::idle) {
        if (!choose)
            return false;
        openFromKeyboard();
        return true;
    }
    if (m_face == ActionToolState::loading)
        return false;
    const bool horizontal = m_face == ActionToolState::action;
    int step = 0;
    if ((key == Qt::Key_Down || (horizontal && key == Qt::Key_Right)) && plain)
        step = 1;
    else if ((key == Qt::Key_Up || (horizontal && key == Qt::Key_Left)) && plain)
        step = -1;
    else if (back)
        step = -1;
    else if (key == Qt::Key_Tab && plain)
        step = 1;
    if (step != 0) {
        m_keyboard = true;
        moveCurrent(step);
        return true;
    }
    if ((key == Qt::Key_Home || key == Qt::Key_End) && plain) {
        m_keyboard = true;
        setCurrent(nullptr);
        moveCurrent(key == Qt::Key_Home ? 1 : -1);
        return true;
    }
    if (choose) {
        m_keyboard = true;
        if (!currentChoice()) {
            moveCurrent(1);
            return true;
        }
        if (currentChoice()->isEnabled())
            currentChoice()->click();
        return true;
    }
    return false;
}

void ActionView::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event->keyCombination()))
        QWidget::keyPressEvent(event);
}

bool ActionView::isRestOfAClick(quint64 timestamp, QPointF globalPosition) const
{
    if (!m_lastPress)
        return false;
    const QStyleHints *hints = QGuiApplication::styleHints();
    const QPointF moved = globalPosition - m_lastPress->globalPosition;
    const qreal distance = hints->mouseDoubleClickDistance();
    // As the window system tells a double click: within the interval, and no farther off on
    // either axis than the distance.
    return timestamp >= m_lastPress->timestamp &&
           timestamp - m_lastPress->timestamp <= quint64(hints->mouseDoubleClickInterval()) &&
           qAbs(moved.x()) <= distance && qAbs(moved.y()) <= distance;
}

std::chrono::milliseconds ActionView::restOfAClickLeft() const
{
    if (!m_lastPress)
        return std::chrono::milliseconds{0};
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_lastPress->restOfAClick.remainingTimeAsDuration());
}

bool ActionView::eventFilter(QObject *watched, QEvent *event)
{
    if (isMouseButtonEvent(event->type()) || event->type() == QEvent::MouseButtonRelease) {
        // The second click of a double click never chooses: one on the idle button opens the
        // list only (the second lands on a row), one on a row asks once (the second lands on the
        // spinner, or outside the smaller window: ActionWindowContent asks isRestOfAClick).
        const auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (isRestOfAClick(mouse->timestamp(), mouse->globalPosition())) {
                m_swallowingClick = true;
                return true;
            }
            m_swallowingClick = false;
            m_clickOfItsOwn = true;
            m_lastPress = Press{mouse->timestamp(), mouse->globalPosition(),
                                QDeadlineTimer(QGuiApplication::styleHints()->mouseDoubleClickInterval())};
            break;
        case QEvent::MouseButtonDblClick:
            // Qt sends a double click's second press as this event alone where the press came to
            // no widget of ours: a press of its own unless it is the rest of our last press's click.
            if (!m_clickOfItsOwn && !m_swallowingClick &&
                !isRestOfAClick(mouse->timestamp(), mouse->globalPosition())) {
                m_clickOfItsOwn = true;
                m_lastPress = Press{mouse->timestamp(), mouse->globalPosition(),
                                    QDeadlineTimer(QGuiApplication::styleHints()->mouseDoubleClickInterval())};
                break; // QWidget takes a double click as a press
            }
            // Without the press it follows (or after one that was the rest of a double click),
            // its release goes too.
            m_swallowingClick = m_swallowingClick || !m_clickOfItsOwn;
            return true;
        case QEvent::MouseButtonRelease:
            m_clickOfItsOwn = false;
            if (std::exchange(m_swallowingClick, false))
                return true;
            break;
        default: break;
        }
    }
    if (watched == m_loading && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        cancelRequest();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ActionView::showEvent(QShowEvent *) { m_state->appear(); }

void ActionView::hideEvent(QHideEvent *) { m_state->disappear(); }

void ActionView::paintEvent(QPaintEvent *)
{
    if (m_face == ActionToolState::idle)
        return; // the button draws itself
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(measuredSize())), cornerRadius, cornerRadius);
    painter.fillPath(shape, Qt::white);
}

} // namespace qw
