/*
 * Lays out one screen in its constructor: a header panel, a scrolling panel with the agreement and
 * a row of two buttons, stacked in a column. The two callbacks are captured by the buttons' click
 * handlers, and the keyboard shortcuts click those same buttons, so mouse and keyboard share one
 * path. The view keeps no record of the decision; its members only let callers reach the buttons,
 * the text and the scroll area.
 */
#include "TermsAndConditionsView.h"

#include "ui/kit/ButtonStyles.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"
#include "ui/kit/WindowLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace qw {

TermsAndConditionsView::TermsAndConditionsView(const QString &termsText, std::function<void()> onAccept,
                                               std::function<void()> onDecline, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TermsAndConditionsView"));
    setMinimumSize(minimumWidth, minimumHeight);
    kit::applyBackground(this, kit::palette::windowBackground());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    column->setSpacing(kit::mediumSpacing);

    auto *header = new kit::RoundedPanel(kit::palette::controlBackground(), cardRadius, this);
    header->setObjectName(QStringLiteral("termsHeader"));
    auto *headerLines = new QVBoxLayout(header);
    headerLines->setContentsMargins(14, 14, 14, 14);
    headerLines->setSpacing(kit::compactSpacing);
    headerLines->addWidget(kit::plainLabel(tr("Quillderwaven Terms & Conditions"),
                                           kit::font(kit::TextStyle::title3, QFont::DemiBold), kit::palette::label(),
                                           header));
    headerLines->addWidget(kit::plainLabel(tr("Please read the full agreement."),
                                           kit::font(kit::TextStyle::subheadline), kit::palette::secondaryLabel(),
                                           header));
    column->addWidget(header);

    auto *card =
        new kit::RoundedPanel(kit::palette::controlBackground(), cardRadius, kit::palette::quaternaryLabel(), this);
    card->setObjectName(QStringLiteral("termsCard"));
    // At the view's minimum height of 600, the card's 420 leave 180 pixels for the header, the
    // buttons, the spacing and the margins.
    card->setMinimumHeight(minimumTermsHeight);
    auto *cardLayout = new QVBoxLayout(card);
    // Keeps the scroll area off the card's outermost pixel, so it does not cover the edge.
    cardLayout->setContentsMargins(1, 1, 1, 1);
    auto *scrolled = new QWidget;
    auto *scrolledLayout = new QVBoxLayout(scrolled);
    scrolledLayout->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding,
                                       kit::defaultPadding);
    scrolledLayout->setSpacing(kit::mediumSpacing);
    // Verbatim: plain text, never Markdown or markup; selectable for copying.
    m_terms = kit::plainLabel(termsText, kit::font(kit::TextStyle::body), kit::palette::label(), scrolled, true);
    m_terms->setObjectName(QStringLiteral("termsText"));
    m_terms->setAccessibleName(tr("Terms and conditions"));
    m_terms->setAccessibleDescription(termsText);
    m_terms->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Keyboard selection also gives the label focus on click, so the shortcuts below have to work
    // while the text holds the focus.
    m_terms->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    scrolledLayout->addWidget(m_terms);
    // The bottom sentinel: a 1-point strip closing the content, not announced.
    auto *sentinel = new QWidget(scrolled);
    sentinel->setFixedHeight(1);
    sentinel->setAccessibleName(QString());
    sentinel->setAttribute(Qt::WA_TransparentForMouseEvents);
    scrolledLayout->addWidget(sentinel);
    // With a short text the stretch takes the spare height, so the text and the strip stay
    // together at the top.
    scrolledLayout->addStretch(1);
    // The card shows through: the scroll area paints no background of its own.
    m_area = kit::verticalScrollArea(scrolled, card);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cardLayout->addWidget(m_area);
    // Only the card has a stretch factor, so it takes the extra height when the window grows.
    column->addWidget(card, 1);

    auto *row = new QHBoxLayout;
    row->setSpacing(kit::mediumSpacing);
    m_decline = new kit::StyledButton(tr("Decline"), kit::ButtonStyle::White, this);
    m_decline->setAccessibleName(m_decline->text());
    m_accept = new kit::StyledButton(tr("Accept"), kit::ButtonStyle::Black, this);
    m_accept->setAccessibleName(m_accept->text());
    row->addWidget(m_decline);
    row->addStretch(1);
    row->addWidget(m_accept);
    column->addLayout(row);

    // The handlers hold their own copies of the callbacks, which therefore outlive the
    // constructor's arguments. Calling an empty std::function throws, hence the test before each
    // call.
    connect(m_accept, &QAbstractButton::clicked, this, [onAccept] {
        if (onAccept)
            onAccept();
    });
    connect(m_decline, &QAbstractButton::clicked, this, [onDecline] {
        if (onDecline)
            onDecline();
    });
    // Return is Accept's, the screen's default action, wherever the focus is (Decline too:
    // Space presses the focused button); Escape is Decline's.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // Qt has separate codes for the main Return key and the keypad's Enter, so each gets its
        // own shortcut.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Going through click() emits the same clicked signal as the mouse, and does nothing if
        // the button is disabled.
        connect(shortcut, &QShortcut::activated, m_accept, &QAbstractButton::click);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, m_decline, &QAbstractButton::click);
}

} // namespace qw
