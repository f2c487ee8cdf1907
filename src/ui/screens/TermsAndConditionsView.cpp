/*
 * Shows an agreement in a scrolling card and reports the user's choice through two callbacks. The
 * constructor does all the work: it stacks header, terms and button row, then joins keys and
 * buttons so that each choice has a single path, the button's click. The view does not close
 * itself or remember the answer; what follows is up to the callbacks.
 */
#include "TermsAndConditionsView.h"

#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace qw {

namespace {
// A rounded card on the control background, optionally outlined in the faintest grey.
class Card : public QWidget {
public:
    Card(bool outlined, QWidget *parent) : QWidget(parent), m_outlined(outlined) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts the centre of the 1-wide outline in the middle of the edge
        // pixels, so the line covers exactly one pixel and is not cut off by the widget's border.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        shape.addRoundedRect(r, TermsAndConditionsView::cardRadius, TermsAndConditionsView::cardRadius);
        p.fillPath(shape, kit::palette::controlBackground());
        if (m_outlined) {
            QColor faint(Qt::black);
            faint.setAlphaF(0.1);
            p.setPen(QPen(faint, 1));
            // The painter has no brush by default, so this draws only the line and leaves the fill
            // as it is.
            p.drawPath(shape);
        }
    }

private:
    bool m_outlined;
};

// The format is set before the text, so Qt never guesses at markup: "<b>" in a translation appears
// as those three characters.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAccessibleName(text);
    return label;
}
} // namespace

// Both callbacks are copied into the button connections and live as long as those do; whatever
// they capture must last as long as the view. Either may be empty, and its button then does
// nothing.
TermsAndConditionsView::TermsAndConditionsView(const QString &termsText, std::function<void()> onAccept,
                                               std::function<void()> onDecline, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TermsAndConditionsView"));
    setMinimumSize(minimumWidth, minimumHeight);
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *header = new Card(false, this);
    auto *headerLines = new QVBoxLayout(header);
    headerLines->setContentsMargins(14, 14, 14, 14);
    headerLines->setSpacing(6);
    QLabel *title = plainLabel(tr("Quillderwaven Terms & Conditions"), header);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    headerLines->addWidget(title);
    QLabel *subtitle = plainLabel(tr("Please read the full agreement."), header);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(kit::palette::secondaryLabel().name(QColor::HexArgb)));
    headerLines->addWidget(subtitle);
    column->addWidget(header);

    auto *card = new Card(true, this);
    card->setMinimumHeight(minimumTermsHeight);
    auto *cardLayout = new QVBoxLayout(card);
    // One pixel on each side keeps the scroll area off the card's outline.
    cardLayout->setContentsMargins(1, 1, 1, 1);
    m_area = new QScrollArea(card);
    m_area->setWidgetResizable(true);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->viewport()->setAutoFillBackground(false);
    auto *scrolled = new QWidget;
    scrolled->setAutoFillBackground(false);
    auto *scrolledLayout = new QVBoxLayout(scrolled);
    scrolledLayout->setContentsMargins(16, 16, 16, 16);
    scrolledLayout->setSpacing(12);
    // Verbatim: plain text, never Markdown or markup; selectable for copying.
    m_terms = new QLabel(scrolled);
    m_terms->setObjectName(QStringLiteral("termsText"));
    m_terms->setTextFormat(Qt::PlainText);
    m_terms->setText(termsText);
    m_terms->setAccessibleName(tr("Terms and conditions"));
    // The short name says what the text is, and the full agreement goes into the description,
    // where assistive tools can read it.
    m_terms->setAccessibleDescription(termsText);
    m_terms->setWordWrap(true);
    m_terms->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_terms->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    scrolledLayout->addWidget(m_terms);
    // The bottom sentinel: a 1-point strip closing the content, not announced.
    auto *sentinel = new QWidget(scrolled);
    sentinel->setFixedHeight(1);
    sentinel->setAccessibleName(QString());
    sentinel->setAttribute(Qt::WA_TransparentForMouseEvents);
    scrolledLayout->addWidget(sentinel);
    scrolledLayout->addStretch(1);
    // QScrollArea::setWidget switches the widget's background filling on, so switching it off has
    // to come after this call; the earlier setting alone would be lost.
    m_area->setWidget(scrolled);
    // The card shows through: the scroll area paints no background of its own.
    scrolled->setAutoFillBackground(false);
    cardLayout->addWidget(m_area);
    // The stretch gives all spare height to the terms, while header and buttons keep theirs.
    column->addWidget(card, 1);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_decline = new kit::StyledButton(tr("Decline"), kit::ButtonStyle::White, this);
    m_decline->setAccessibleName(m_decline->text());
    m_accept = new kit::StyledButton(tr("Accept"), kit::ButtonStyle::Black, this);
    m_accept->setAccessibleName(m_accept->text());
    row->addWidget(m_decline);
    row->addStretch(1);
    row->addWidget(m_accept);
    column->addLayout(row);

    connect(m_accept, &QAbstractButton::clicked, this, [onAccept] {
        if (onAccept)
            onAccept();
    });
    connect(m_decline, &QAbstractButton::clicked, this, [onDecline] {
        if (onDecline)
            onDecline();
    });
    // Return and the keypad's Enter are different keys to Qt, so each gets a shortcut. They work
    // in the whole window, wherever the focus is, and go through click(), which does nothing on a
    // disabled button.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_accept, &QAbstractButton::click);
    }
    // Escape counts as declining: it runs onDecline just as the button does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, m_decline, &QAbstractButton::click);
}

} // namespace qw
