#include "ActionResultFace.h"

#include "ActionMenuState.h"
#include "ActionView.h"
#include "FacePieces.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qw {

namespace {
using face::makeClear;
using face::styledButton;
} // namespace

ActionResultFace::ActionResultFace(ActionMenuState &state, QWidget *parent) : QWidget(parent), m_state(&state)
{
    makeClear(this);
    setFixedWidth(ActionView::resultWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(ActionView::resultPadding, ActionView::resultPadding, ActionView::resultPadding,
                               ActionView::resultPadding);
    layout->setSpacing(kit::defaultSpacing);

    m_resultText = new AnswerTextView(this);
    layout->addWidget(m_resultText);
    m_answerNotice = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::systemRed(), this);
    m_answerNotice->setWordWrap(true);
    m_answerNotice->hide();
    layout->addWidget(m_answerNotice);

    m_errorLabel = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::systemRed(), this);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    m_applyNotice = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::bodyText(), this);
    m_applyNotice->setWordWrap(true);
    m_applyNotice->hide();
    layout->addWidget(m_applyNotice);

    m_agree = styledButton(tr("Agree & Update"), kit::ButtonStyle::Green, this);
    m_keep = styledButton(tr("Keep Original"), kit::ButtonStyle::Red, this);
    // Side by side where both labels fit with the kit's padding; at the default font the two
    // are wider than the panel, and squeezed into one row their labels would touch the plates'
    // edges, so they stand one under the other, each as wide as its label.
    const bool oneRow = m_agree->sizeHint().width() + kit::defaultSpacing + m_keep->sizeHint().width() <=
                        ActionView::resultWidth - 2 * ActionView::resultPadding;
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

void ActionResultFace::refresh()
{
    const auto &error = m_state->injectionError();
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
    const int inner = ActionView::resultWidth - 2 * ActionView::resultPadding;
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
    m_resultText->setFixedHeight(
        notice ? 0 : qMax(m_resultText->heightUpTo(inner, ActionView::resultTextMaximumHeight), 1));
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

QList<QAbstractButton *> ActionResultFace::choices() const
{
    QList<QAbstractButton *> out;
    if (m_agree->isEnabled() && !m_agree->isHidden())
        out << m_agree;
    if (m_keep->isEnabled())
        out << m_keep;
    return out;
}

} // namespace qw
