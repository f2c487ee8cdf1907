/*
 * Builds the content of the action window as four stacked child widgets, one for each menu state,
 * and shows one at a time. The model drives it: each assigned state goes to `handleStateChange`
 * for the monitor hooks if it differs, then to `showFace`, which switches the visible child and
 * announces a new size. Clicks travel the other way, setting the model's state rather than the
 * face directly. So the face changes only through the model's signal, apart from the first one,
 * set in the constructor.
 */
#include "ActionView.h"

#include "OverlayStateModel.h"
#include "core/Logging.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Images.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace qw {

QW_LOGGING_CATEGORY(lcActionView, "ActionView")

namespace {
constexpr int loadingSize = 60;
constexpr int resultWidth = 250;
constexpr int optionsMinimumWidth = 150;
constexpr int optionsMinimumHeight = 50;
constexpr int optionsPadding = 8;
constexpr int closeButtonTopPadding = 12;

QFont captionFont()
{
    QFont f;
    f.setPointSizeF(10);
    return f;
}
} // namespace

ActionIdleButton::ActionIdleButton(QWidget *parent) : QWidget(parent)
{
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    // A click must not take the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ActionIdleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), ActionView::cornerRadius, ActionView::cornerRadius);
    painter.setClipPath(clip);
    // The styled label: logo frame plus the style's padding, centred in the square.
    const QSizeF styled(logoSize + 2 * kit::buttonHorizontalPadding, logoSize + 2 * kit::buttonVerticalPadding);
    // The origin is negative: (50 - 72) / 2 = -11 and (50 - 56) / 2 = -3. The clip set above cuts
    // off what lies outside the square.
    const QRectF labelRect(QPointF((size - styled.width()) / 2, (size - styled.height()) / 2), styled);
    kit::applyButtonState(painter, labelRect, kit::ButtonStyle::White, m_pressed, true);
    kit::paintButtonBackground(painter, labelRect, kit::ButtonStyle::White);
    const QPixmap logo = kit::image(QStringLiteral("logo_mid"), QSizeF(logoSize, logoSize), devicePixelRatioF());
    // (50 - 40) / 2 = 5, so the logo leaves five pixels free on each side.
    const QPointF logoOrigin((size - logoSize) / 2.0, (size - logoSize) / 2.0);
    painter.drawPixmap(logoOrigin, logo);
}

void ActionIdleButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Stays set while the pointer is dragged outside, until the left button is released.
    m_pressed = true;
    update();
}

void ActionIdleButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    // Reset before `clicked` is emitted, as the slot may hide the button. A release outside the
    // square ends the press without a click.
    m_pressed = false;
    update();
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

ActionView::ActionView(OverlayStateModel &model, ActionViewHooks hooks, QWidget *parent)
    : QWidget(parent), m_model(model), m_hooks(std::move(hooks))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);

    m_idle = new ActionIdleButton(this);
    connect(m_idle, &ActionIdleButton::clicked, this, &ActionView::openOptions);

    m_loading = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(new kit::Spinner(16, m_loading));
    m_loading->setFixedSize(loadingSize, loadingSize);

    // Options: the suggestion list comes with the menu itself; until then an empty list.
    m_options = new QWidget(this);
    auto *optionsLayout = new QVBoxLayout(m_options);
    optionsLayout->setContentsMargins(optionsPadding, optionsPadding, optionsPadding, optionsPadding);
    optionsLayout->setSpacing(4);
    auto *empty = new QLabel(tr("No suggestions enabled"), m_options);
    empty->setFont(captionFont());
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(kit::palette::secondaryLabel().name(QColor::HexArgb)));
    optionsLayout->addWidget(empty);
    optionsLayout->addSpacing(closeButtonTopPadding);
    auto *close = new kit::StyledButton(tr("Close suggestions"), kit::ButtonStyle::Red, m_options);
    close->setFont([] { QFont f = captionFont(); f.setBold(true); return f; }());
    close->setFocusPolicy(Qt::NoFocus);
    optionsLayout->addWidget(close, 0, Qt::AlignHCenter);
    connect(close, &QAbstractButton::clicked, this, &ActionView::closeAndReset);

    m_result = new QWidget(this);
    m_result->setFixedWidth(resultWidth);

    // The hooks run only on a real change, while `showFace` runs on each assignment, which also
    // refreshes the layout of a state set again.
    connect(&m_model, &OverlayStateModel::actionToolStateAssigned, this, [this](ActionToolState previous, ActionToolState current) {
        if (previous != current)
            handleStateChange(previous, current);
        showFace(current);
    });
    // The model may already be past idle, and no signal will report a state it had before the
    // connection.
    showFace(m_model.actionToolState());
}

QSize ActionView::measuredSize() const
{
    switch (m_face) {
    case ActionToolState::idle:
        return QSize(ActionIdleButton::size, ActionIdleButton::size);
    case ActionToolState::loading:
        return QSize(loadingSize, loadingSize);
    case ActionToolState::action:
        // A widget without a layout has a height hint of -1; the lower bound turns that into a
        // valid 250 x 1.
        return QSize(resultWidth, qMax(m_result->sizeHint().height(), 1));
    case ActionToolState::options: {
        const QSize content = m_options->layout()->sizeHint();
        // The minimums apply to each side separately: content of 120 x 90 gives 150 x 90.
        return QSize(qMax(content.width(), optionsMinimumWidth), qMax(content.height(), optionsMinimumHeight));
    }
    }
    return {};
}

void ActionView::showFace(ActionToolState state)
{
    // Must come first, because `measuredSize` picks its case from `m_face`.
    m_face = state;
    m_idle->setVisible(state == ActionToolState::idle);
    m_loading->setVisible(state == ActionToolState::loading);
    m_options->setVisible(state == ActionToolState::options);
    m_result->setVisible(state == ActionToolState::action);
    const QSize measured = measuredSize();
    // Hidden faces get the same rectangle, so no child keeps a size left over from an earlier
    // state.
    for (QWidget *face : {static_cast<QWidget *>(m_idle), m_loading, m_options, m_result})
        face->setGeometry(QRect(QPoint(0, 0), measured));
    updateGeometry();
    update();
    if (measured != m_lastMeasured) {
        // A default QSize is -1 x -1 and counts as empty, so the constructor's call only records
        // the size. Later calls emit on a difference, such as 50 x 50 for idle to 60 x 60 for
        // loading.
        const bool first = m_lastMeasured.isEmpty();
        m_lastMeasured = measured;
        if (!first)
            emit measuredSizeChanged(measured);
    }
}

void ActionView::openOptions()
{
    m_isProcessing = true;
    // Deferred to the next event loop pass, so the idle button's click handling finishes before
    // that button is hidden.
    QTimer::singleShot(0, this, [this] {
        m_model.setActionToolState(ActionToolState::options);
        m_isProcessing = false;
    });
}

void ActionView::closeAndReset()
{
    m_injectionError.reset();
    // Called even if the menu was not active. From an active state, `handleStateChange` calls the
    // hook once more when the state turns idle.
    if (m_hooks.resumeAfterUserInteraction)
        m_hooks.resumeAfterUserInteraction();
    m_model.setActionToolState(ActionToolState::idle);
}

void ActionView::handleStateChange(ActionToolState previous, ActionToolState current)
{
    const bool wasOpen = isMenuActive(previous);
    const bool isOpen = isMenuActive(current);
    // Moving from options to loading keeps the monitor paused if both count as active.
    if (!wasOpen && isOpen) {
        if (m_hooks.pauseForUserInteraction)
            m_hooks.pauseForUserInteraction();
        m_injectionError.reset();
    } else if (wasOpen && !isOpen) {
        if (m_hooks.resumeAfterUserInteraction)
            m_hooks.resumeAfterUserInteraction();
    }
}

void ActionView::hideEvent(QHideEvent *)
{
    // Hiding resumes the monitor but leaves the model's state alone, so the same face is there
    // when the view is shown again.
    m_isProcessing = false;
    if (m_hooks.resumeAfterUserInteraction)
        m_hooks.resumeAfterUserInteraction();
}

void ActionView::paintEvent(QPaintEvent *)
{
    if (m_face == ActionToolState::idle)
        return;   // the button draws itself
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Filled to the face's measured size, which may differ from the widget's own. The translucent
    // background leaves the area outside the rounded corners clear.
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(measuredSize())), cornerRadius, cornerRadius);
    painter.fillPath(shape, Qt::white);
}

} // namespace qw
