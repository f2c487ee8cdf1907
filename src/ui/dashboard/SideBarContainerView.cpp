#include "SideBarContainerView.h"
#include "ui/kit/AccessibleTree.h"

#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Images.h"
#include "ui/kit/Keyboard.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qw {

namespace {
// The sidebar column: white behind, contents clipped at its edge (children never draw
// outside their parent).
class Column : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
    }
};
} // namespace

SideBarContainerView::SideBarContainerView(std::function<qreal()> sidebarWidth, Builder fullSideBar,
                                           Builder userDetailInfo, Builder compactSideBar, Builder chevronButton,
                                           QWidget *parent)
    : QWidget(parent), m_width(std::move(sidebarWidth)), m_full(std::move(fullSideBar)),
      m_userDetail(std::move(userDetailInfo)), m_compact(std::move(compactSideBar)),
      m_chevronBuilder(std::move(chevronButton))
{
    setObjectName(QStringLiteral("SideBarContainerView"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    rebuild();
}

int SideBarContainerView::columnWidth() const
{
    return int(std::max(minimumColumnWidth, m_width ? m_width() : minimumColumnWidth));
}

void SideBarContainerView::widthChanged()
{
    if (isExpandedWidth(m_width()) != m_expanded || !m_built)
        rebuild();
    else
        place();
    updateGeometry();
}

void SideBarContainerView::rebuild()
{
    // The control that collapses or expands goes with its form: the focus it had (or any
    // inside the old form) goes to the new form's first control (the chevron, or the toggle),
    // before the old form is removed, so it never falls on a control elsewhere in the window.
    QWidget *focus = window()->focusWidget();
    const bool hadFocus = focus && ((m_column && m_column->isAncestorOf(focus)) ||
                                    (m_chevron && (m_chevron == focus || m_chevron->isAncestorOf(focus))));
    QWidget *oldColumn = m_column;
    QWidget *oldChevron = m_chevron;
    m_chevron = nullptr;
    m_expanded = isExpandedWidth(m_width());
    m_built = true;
    m_column = new Column(this);
    m_column->setObjectName(m_expanded ? QStringLiteral("expandedSidebar") : QStringLiteral("compactSidebar"));
    auto *stack = new QVBoxLayout(m_column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kit::noSpacing);
    if (m_expanded) {
        auto inset = [](QWidget *w) {
            auto *box = new QVBoxLayout;
            box->setContentsMargins(kit::defaultPadding, 0, kit::defaultPadding, 0);
            box->addWidget(w);
            return box;
        };
        if (m_full)
            stack->addLayout(inset(m_full(m_column)), 1);
        stack->addWidget(kit::separatorLine(m_column, kit::palette::systemGray()));
        if (m_userDetail)
            stack->addLayout(inset(m_userDetail(m_column)));
    } else {
        if (m_compact)
            stack->addWidget(m_compact(m_column), 1);
        if (m_chevronBuilder) {
            m_chevron = m_chevronBuilder(this);
            m_chevron->setObjectName(QStringLiteral("chevron"));
        }
    }
    m_column->show();
    if (m_chevron)
        m_chevron->show();
    place();
    if (hadFocus)
        if (QWidget *next = m_chevron ? m_chevron : kit::firstControl(m_column))
            next->setFocus(kit::movedFocusReason());
    kit::deleteAnnounced(oldColumn);
    kit::deleteAnnounced(oldChevron);
}

QSize SideBarContainerView::sizeHint() const
{
    // The chevron's piece in the row is 16 wide; its circle reaches 16 over the column.
    return QSize(columnWidth() + (m_chevron ? chevronOverlap : 0), m_column ? m_column->sizeHint().height() : 0);
}

void SideBarContainerView::place()
{
    const int w = columnWidth();
    m_column->setGeometry(0, 0, w, height());
    if (m_chevron) {
        // Level with the compact logo, whole inside the window (at the top edge the window's
        // border cut its ring and its focus).
        m_chevron->setGeometry(w - chevronOverlap, chevronTop, 32, 32);
        m_chevron->raise();
    }
}

void SideBarContainerView::resizeEvent(QResizeEvent *) { place(); }

ChevronButton::ChevronButton(std::function<void(bool)> setCollapsed, QWidget *parent) : QAbstractButton(parent)
{
    setAccessibleName(tr("Expand sidebar"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(32, 32);
    connect(this, &QAbstractButton::clicked, this, [setCollapsed = std::move(setCollapsed)] {
        if (setCollapsed)
            setCollapsed(false);
    });
}

void ChevronButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, 32, 32);
    QPainterPath circle;
    circle.addEllipse(r);
    p.setClipPath(circle);
    p.fillRect(r, kit::palette::surfaceWhite());
    // The outline is centred on the clip circle, so half of it shows.
    p.setPen(QPen(kit::palette::borderGray(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    const QPixmap chevron = kit::tintedSymbol(QStringLiteral("double_chevron"), QSizeF(14, 14),
                                              kit::palette::iconSlate(), devicePixelRatioF());
    p.drawPixmap(QPointF(r.center().x() - 7, r.center().y() - 7), chevron);
    if (isDown()) {
        p.setOpacity(0.15);
        p.fillRect(r, Qt::black);
    }
    if (hasFocus()) {
        p.setClipping(false);
        kit::paintFocusRing(p, r, r.width() / 2);
    }
}

} // namespace qw
