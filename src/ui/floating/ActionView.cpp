#include "ActionView.h"

#include "MenuChoiceAccessible.h"
#include "OverlayStateModel.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/DisabledLook.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"
#include "ui/kit/Spinner.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyleHints>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qw {

namespace {
constexpr int closeButtonTopPadding = 12;
constexpr int rowVerticalPadding = 2;

void makeClear(QWidget *w)
{
    w->setAutoFillBackground(false);
    w->setAttribute(Qt::WA_TranslucentBackground);
}

QScrollArea *clearScrollArea(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    makeClear(scroll);
    makeClear(scroll->viewport());
    return scroll;
}

bool isMouseButtonEvent(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
}

kit::StyledButton *styledButton(const QString &text, kit::ButtonStyle style, QWidget *parent)
{
    auto *button = new kit::StyledButton(text, style, parent);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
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

    m_loading = new QWidget(this);
    m_loading->setAccessibleName(tr("Loading..."));
    m_loading->setAccessibleDescription(tr("Click or press Escape to cancel"));
    m_loading->setToolTip(tr("Click or press Escape to cancel"));
    m_loading->setCursor(Qt::PointingHandCursor);
    m_loading->installEventFilter(this);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(new kit::Spinner(loadingIndicatorSize, m_loading), 0, Qt::AlignCenter);
    m_loading->setFixedSize(loadingSize, loadingSize);

    buildOptions();
    buildResult();
    m_ring = std::make_unique<KeyboardRing>(this);
    connect(m_optionsScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ActionView::placeRing);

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

void ActionView::buildOptions()
{
    m_options = new QWidget(this);
    makeClear(m_options);
    auto *layout = new QVBoxLayout(m_options);
    layout->setContentsMargins(optionsPadding, optionsPadding, optionsPadding, optionsPadding);
    layout->setSpacing(kit::smallSpacing);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    m_optionsScroll = clearScrollArea(m_options);
    m_rowsBox = new QWidget;
    makeClear(m_rowsBox);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2 * rowVerticalPadding);
    m_selectionNotice =
        kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::systemRed(), m_options);
    m_selectionNotice->setWordWrap(true);
    m_selectionNotice->setFixedWidth(noticeWidth);
    m_selectionNotice->hide();
    layout->addWidget(m_selectionNotice);
    m_emptyLabel = kit::plainLabel(tr("No suggestions enabled"), kit::font(kit::TextStyle::caption),
                                   kit::palette::secondaryLabel(), m_rowsBox);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_rowsLayout->addWidget(m_emptyLabel, 0, Qt::AlignHCenter);
    m_rowsLayout->addStretch();
    m_optionsScroll->setWidget(m_rowsBox);
    makeClear(m_rowsBox); // the scroll area gives its widget a background
    layout->addWidget(m_optionsScroll);

    auto *closeRow = new QWidget(m_options);
    makeClear(closeRow);
    auto *closeLayout = new QHBoxLayout(closeRow);
    closeLayout->setContentsMargins(0, closeButtonTopPadding, 0, 0);
    m_close = styledButton(tr("Close suggestions"), kit::ButtonStyle::Red, closeRow);
    m_close->installEventFilter(this);
    closeLayout->addWidget(m_close, 0, Qt::AlignHCenter);
    layout->addWidget(closeRow);
    connect(m_close, &QAbstractButton::clicked, m_state, &ActionMenuState::closeSuggestions);
}

void ActionView::buildResult()
{
    m_result = new QWidget(this);
    makeClear(m_result);
    m_result->setFixedWidth(resultWidth);
    auto *layout = new QVBoxLayout(m_result);
    layout->setContentsMargins(resultPadding, resultPadding, resultPadding, resultPadding);
    layout->setSpacing(kit::defaultSpacing);

    m_resultText = new AnswerTextView(m_result);
    layout->addWidget(m_resultText);
    m_answerNotice =
        kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::systemRed(), m_result);
    m_answerNotice->setWordWrap(true);
    m_answerNotice->hide();
    layout->addWidget(m_answerNotice);

    m_errorLabel = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::systemRed(), m_result);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    m_applyNotice = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::bodyText(), m_result);
    m_applyNotice->setWordWrap(true);
    m_applyNotice->hide();
    layout->addWidget(m_applyNotice);

    m_agree = styledButton(tr("Agree & Update"), kit::ButtonStyle::Green, m_result);
    m_keep = styledButton(tr("Keep Original"), kit::ButtonStyle::Red, m_result);
    // Side by side where both labels fit with the kit's padding; at the default font the two
    // are wider than the panel, and squeezed into one row their labels would touch the plates'
    // edges, so they stand one under the other, each as wide as its label.
    const bool oneRow = m_agree->sizeHint().width() + kit::defaultSpacing + m_keep->sizeHint().width() <=
                        resultWidth - 2 * resultPadding;
    auto *buttons = new QBoxLayout(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    buttons->setSpacing(kit::defaultSpacing);
    // The kit's styled buttons draw their own disabled look: an empty answer or a write under way
    // shows on them without a second dimming.
    buttons->addWidget(m_agree, 0, Qt::AlignLeft);
    buttons->addWidget(m_keep, 0, Qt::AlignLeft);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_agree, &QAbstractButton::clicked, m_state, &ActionMenuState::applySuggestion);
    connect(m_keep, &QAbstractButton::clicked, m_state, &ActionMenuState::keepOriginal);
}

QAbstractButton *ActionView::closeSuggestionsButton() const { return m_close; }
QAbstractButton *ActionView::agreeButton() const { return m_agree; }
QAbstractButton *ActionView::keepButton() const { return m_keep; }

void ActionView::rebuildRows()
{
    for (HoverHighlightButton *row : std::as_const(m_rows)) {
        // Out of the layout at once: a row waiting for deletion would still take its place.
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    const QList<SuggestionType> types = m_state->enabledSuggestionTypes();
    m_emptyLabel->setVisible(types.isEmpty());
    for (const SuggestionType &type : types) {
        auto *label = new QWidget;
        makeClear(label);
        auto *texts = new QVBoxLayout(label);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(kit::noSpacing);
        QLabel *name = kit::plainLabel(type.model.name, kit::font(kit::TextStyle::headline), Qt::black, label);
        QLabel *description =
            kit::plainLabel(type.model.description, kit::font(kit::TextStyle::subheadline), Qt::black, label);
        description->setWordWrap(true);
        // As wide as the longer text, up to the row's limit; the description wraps.
        const int width = qMin<int>(rowLabelMaximumWidth,
                                    qMax(QFontMetrics(name->font()).horizontalAdvance(type.model.name),
                                         QFontMetrics(description->font()).horizontalAdvance(type.model.description)) +
                                        1);
        name->setFixedWidth(width);
        description->setFixedWidth(width);
        const int lines = QFontMetrics(description->font()).lineSpacing() * descriptionMaximumLines;
        description->setFixedHeight(qMin(description->heightForWidth(width), lines));
        texts->addWidget(name);
        texts->addWidget(description);

        auto *row = new HoverHighlightButton(label, m_rowsBox);
        kit::followDisabledLook(row); // the rows are off while the selection is too long
        row->setAccessibleName(type.model.name);
        row->installEventFilter(this);
        connect(row, &QAbstractButton::clicked, m_state, [state = m_state, type] {
            if (state)
                state->requestSuggestion(type);
        });
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row, 0, Qt::AlignLeft);
        m_rows << row;
    }
    refreshAccessibleTexts();
    // The rows the keyboard stood on are gone; a list opened by keys starts on its first row.
    if (!choices().contains(currentChoice()))
        setCurrent(nullptr);
    if (m_keyboard && (!currentChoice() || m_autoCurrent) && m_face == ActionToolState::options)
        pickFirstChoice();
}

void ActionView::refreshOptions()
{
    const std::optional<QString> notice = m_state->selectionNotice();
    m_selectionNotice->setText(notice.value_or(QString()));
    m_selectionNotice->setVisible(notice.has_value());
    m_selectionNotice->setFixedHeight(notice ? m_selectionNotice->heightForWidth(noticeWidth) : 0);
    for (HoverHighlightButton *row : std::as_const(m_rows))
        row->setEnabled(!m_state->isProcessing() && !notice);
    const QSize content = m_rowsLayout->sizeHint();
    const bool scrolls = content.height() > optionsListMaximumHeight;
    const int bar = scrolls ? m_optionsScroll->verticalScrollBar()->sizeHint().width() : 0;
    m_optionsScroll->setFixedSize(content.width() + bar, qMin(content.height(), optionsListMaximumHeight));
}

void ActionView::refreshResult()
{
    const auto &error = m_state->injectionError();
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
    const int inner = resultWidth - 2 * resultPadding;
    m_errorLabel->setFixedHeight(error ? qMax(0, m_errorLabel->heightForWidth(inner)) : 0);
    const auto &applying = m_state->applyNotice();
    m_applyNotice->setText(applying.value_or(QString()));
    m_applyNotice->setVisible(applying.has_value());
    m_applyNotice->setFixedHeight(applying ? qMax(0, m_applyNotice->heightForWidth(inner)) : 0);
    // An answer too long to show is not put into the view at all: the notice stands there.
    const std::optional<QString> notice = m_state->answerNotice();
    m_answerNotice->setText(notice.value_or(QString()));
    m_answerNotice->setVisible(notice.has_value());
    m_answerNotice->setFixedHeight(notice ? m_answerNotice->heightForWidth(inner) : 0);
    m_resultText->setAnswer(notice ? QString() : m_state->actionText());
    m_resultText->setVisible(!notice);
    m_resultText->setFixedHeight(notice ? 0 : qMax(m_resultText->heightUpTo(inner, resultTextMaximumHeight), 1));
    const bool busy = m_state->isApplying();
    // An empty answer is shown as such, and cannot be accepted.
    if (const std::optional<QString> empty = m_state->emptyAnswerNotice(); empty && !notice) {
        m_answerNotice->setText(*empty);
        m_answerNotice->setVisible(true);
        m_answerNotice->setFixedHeight(m_answerNotice->heightForWidth(inner));
        m_resultText->setVisible(false);
        m_resultText->setFixedHeight(0);
    }
    m_agree->setVisible(!notice);
    m_agree->setEnabled(!busy && !notice && !m_state->isAnswerEmpty());
    m_keep->setEnabled(!busy);
}

void ActionView::refresh()
{
    refreshOptions();
    refreshResult();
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
        refreshOptions();
        refreshResult();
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
    for (QWidget *face : {static_cast<QWidget *>(m_idle), m_loading, m_options, m_result}) {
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
    for (qsizetype i = 0; i < m_rows.size() && i < types.size(); ++i) {
        const QString description = types.at(i).model.description;
        m_rows.at(i)->setAccessibleDescription(description.isEmpty() ? tr("Suggest a rewrite of %1").arg(where)
                                                                     : tr("%1 (%2)").arg(description, where));
    }
    m_idle->setAccessibleDescription(tr("Suggestions for %1").arg(where));
    m_agree->setAccessibleDescription(tr("Replace %1 with the suggestion").arg(where));
    m_keep->setAccessibleDescription(tr("Leave %1 as it is").arg(where));
    m_close->setAccessibleDescription(tr("Close the list, leaving %1 as it is").arg(where));
}

QWidget *ActionView::choiceRing() const { return m_ring ? m_ring->outline() : nullptr; }

QList<QAbstractButton *> ActionView::choices() const
{
    QList<QAbstractButton *> out;
    switch (m_face) {
    case ActionToolState::options:
        for (HoverHighlightButton *row : m_rows)
            if (row->isEnabled() && !row->isHidden())
                out << row;
        out << m_close;
        break;
    case ActionToolState::action:
        if (m_agree->isEnabled() && !m_agree->isHidden())
            out << m_agree;
        if (m_keep->isEnabled())
            out << m_keep;
        break;
    case ActionToolState::idle:
    case ActionToolState::loading: break;
    }
    return out;
}

void ActionView::setCurrent(QAbstractButton *choice)
{
    if (!m_ring)
        return;
    m_ring->setCurrent(choice);
    if (auto *row = qobject_cast<HoverHighlightButton *>(choice))
        m_optionsScroll->ensureWidgetVisible(row, 0, 0);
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
