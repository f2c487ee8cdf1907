/*
 * Shows one organisation as a card: a column of texts above a row of two tinted buttons, on a
 * rounded panel that paintEvent() draws beneath them. The constructor reads the organisation once
 * and keeps no reference to it, so showing changed data takes a new card. The buttons do no work
 * of their own: each click goes to the matching stored callback.
 */
#include "OrganisationCard.h"

#include "ui/kit/AccountButtonStyle.h"
#include "ui/kit/Style.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qw {

namespace {
// The copy gets alpha 0.1 for the faint middle colour; the parameter keeps its own alpha for the
// other two fields.
AccountButtonStyle tinted(const QColor &color)
{
    QColor fill = color;
    fill.setAlphaF(0.1);
    return {color, fill, color, 6, std::nullopt};
}
} // namespace

OrganisationCard::OrganisationCard(const Organisation &organisation, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("OrganisationCard"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    stack->setSpacing(kit::mediumSpacing);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::smallSpacing);
    texts->addWidget(kit::plainLabel(organisation.model.name, kit::systemFont(20, QFont::Bold),
                                     kit::palette::bodyText(), this, true));
    if (organisation.model.description)
        texts->addWidget(kit::plainLabel(*organisation.model.description, kit::systemFont(14),
                                         kit::palette::mutedText(), this, true));
    auto *header = new QHBoxLayout;
    header->addLayout(texts);
    header->addStretch(1);
    stack->addLayout(header);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(kit::defaultSpacing);
    auto *subscription = new AccountButton(tr("Create Subscription"), tinted(kit::palette::systemBlue()), this);
    auto *team = new AccountButton(tr("Create Team"), tinted(kit::palette::systemGreen()), this);
    // Calling an empty std::function throws, so a callback the owner left out makes the click do
    // nothing.
    connect(subscription, &QAbstractButton::clicked, this, [this] {
        if (m_callbacks.onCreateSubscription)
            m_callbacks.onCreateSubscription();
    });
    connect(team, &QAbstractButton::clicked, this, [this] {
        if (m_callbacks.onCreateTeam)
            m_callbacks.onCreateTeam();
    });
    buttons->addWidget(subscription);
    buttons->addWidget(team);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    m_createSubscription = subscription;
    m_createTeam = team;
}

void OrganisationCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A one pixel pen is centred on its path. Half a pixel in on each side keeps the whole border
    // inside the widget: 100 pixels of width give an outline from 0.5 to 99.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = kit::palette::systemGray();
    fill.setAlphaF(0.05);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    p.fillPath(shape, fill);
    p.setPen(QPen(kit::palette::borderGray(), 1));
    p.drawPath(shape);
}

} // namespace qw
