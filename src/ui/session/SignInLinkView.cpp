/*
 * Offers the sign-in address for opening by hand. The state class watches the pending sign-in and
 * decides with a single-shot timer when the offer appears; the widget copies prompt, address and
 * visibility from it on each change. The pending sign-in is held by reference and must outlive
 * both.
 */
#include "SignInLinkView.h"

#include "backend/IdentityProvider.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qw {

SignInLinkState::SignInLinkState(PendingSignIn &pending, std::chrono::milliseconds delay, QObject *parent)
    : QObject(parent), m_pending(pending)
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(delay);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        if (m_pending.address() && !m_shown) {
            m_shown = true;
            emit changed();
        }
    });
    connect(&m_pending, &PendingSignIn::changed, this, &SignInLinkState::follow);
    // Picks up a sign-in that was already pending before this object was created.
    follow();
}

QString SignInLinkState::address() const
{
    // The fully encoded form keeps special characters escaped, so the text can be pasted into a
    // browser as it is.
    return m_pending.address() ? m_pending.address()->toString(QUrl::FullyEncoded) : QString();
}

void SignInLinkState::follow()
{
    const bool waiting = m_pending.address().has_value();
    // Once shown, the offer stays until the address is gone. With a delay of 5000 ms it appears
    // after 5000 ms, but a browser failure reported at 1000 ms shows it then; the timer later
    // finds m_shown set and does nothing.
    const bool shown = waiting && (m_shown || m_pending.browserFailed());
    // A running timer is left alone, so further changes during the same wait do not postpone the
    // offer.
    if (waiting && !shown && !m_delay.isActive())
        m_delay.start();
    // Stopped so that the next sign-in gets the full delay instead of the rest of this one.
    if (!waiting)
        m_delay.stop();
    if (shown != m_shown) {
        m_shown = shown;
        emit changed();
    } else if (shown) {
        emit changed(); // another sign-in's address
    }
}

SignInLinkView::SignInLinkView(PendingSignIn &pending, std::chrono::milliseconds delay, QWidget *parent)
    : QWidget(parent), m_state(pending, delay)
{
    setObjectName(QStringLiteral("SignInLinkView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::defaultSpacing);
    m_prompt =
        kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), this, true);
    m_prompt->setObjectName(QStringLiteral("signInLinkPrompt"));
    column->addWidget(m_prompt);
    auto *row = new QHBoxLayout;
    row->setSpacing(kit::defaultSpacing);
    m_address = new QLineEdit(this);
    m_address->setReadOnly(true);
    m_address->setAccessibleName(tr("Sign-in address"));
    row->addWidget(m_address, 1);
    m_copy = new QPushButton(tr("Copy Address"), this);
    m_copy->setAccessibleName(m_copy->text());
    kit::applyBorderedStyle(m_copy, kit::BorderedStyle::bordered);
    row->addWidget(m_copy);
    column->addLayout(row);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        // Qt may have no clipboard to give, in which case the click does nothing.
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(m_state.address());
    });
    connect(&m_state, &SignInLinkState::changed, this, &SignInLinkView::refresh);
    refresh();
}

QString SignInLinkState::prompt() const
{
    // A browser that opened is not told it did not: it may show the page behind this window.
    return m_pending.browserFailed()
               ? tr("The web browser could not be opened. Open this address in your web browser to sign in:")
               : tr("No sign-in page in your browser? Open this address in a web browser to sign in:");
}

void SignInLinkView::refresh()
{
    m_prompt->setText(m_state.prompt());
    m_address->setText(m_state.address());
    // Setting the text puts the cursor at the end; moving it back makes a long address show its
    // beginning.
    m_address->setCursorPosition(0);
    setVisible(m_state.isShown());
}

} // namespace qw
