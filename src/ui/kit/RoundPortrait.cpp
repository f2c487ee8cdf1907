/*
 * Draws photos as ringed circles and lines them up in an overlapping row with a count of those
 * left out. A portrait holds a loader only while it has an address; the loader's phase decides
 * whether spinner, photo or failure message shows, and phaseChanged brings the widget in line with
 * it. The row derives its child count, places and size hint from layoutFor, so rebuild and
 * resizeEvent must pass it the same values. Text for the failure message is fitted first and
 * painted separately.
 */
#include "RoundPortrait.h"
#include "AccessibleTree.h"

#include "CachedImage.h"
#include "Images.h"
#include "Palette.h"
#include "Spinner.h"
#include "Style.h"

#include <QPainter>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QShowEvent>
#include <QUuid>
#include <QtMath>

#include <cmath>

namespace qw::kit {

namespace {

constexpr qreal spinnerDiameter = 20;

// The largest centred circle: a size of 80 x 60 gives diameter 60 at x = 10, y = 0.
QRectF circleIn(const QSizeF &size)
{
    const qreal d = qMin(size.width(), size.height());
    return {(size.width() - d) / 2, (size.height() - d) / 2, d, d};
}

// The "+ N" capsule: border grey, a 1-pixel white outline, the count over it unclipped.
class OverflowBadge : public QWidget {
public:
    OverflowBadge(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
    {
        setFont(fonts::regular12());
        setAccessibleName(m_text);
        // Clicks on the badge go to what lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Wide enough for a count that runs past the capsule.
    qreal neededWidth() const
    {
        return qMax(PortraitRow::badgeSize.width(), qreal(fontMetrics().horizontalAdvance(m_text)) + 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QSizeF capsule = PortraitRow::badgeSize;
        // The widget may be wider than the capsule, which keeps its fixed size in the middle.
        const QRectF box((width() - capsule.width()) / 2, (height() - capsule.height()) / 2, capsule.width(),
                         capsule.height());
        const QRectF inset = box.adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height makes the ends semicircles: 20 less the pen inset is 19, so 9.5.
        const qreal radius = inset.height() / 2;
        p.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.setBrush(palette::borderGray());
        p.drawRoundedRect(inset, radius, radius);
        p.setPen(palette::bodyText());
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

namespace {
// The ring's width and a little air: text keeps clear of the circle's edge.
constexpr qreal circleTextInset = 2;
// Sizes of the failure message: the default text size down to the smallest still read.
constexpr int failureLargestPixels = 13;
constexpr int failureSmallestPixels = 8;

// Greedy word wrap into lines no wider than `width`; empty when a word alone is wider.
QStringList wrapWords(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    QStringList lines;
    QString current;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // No line break can help a word that is too wide, so the caller has to try another width
        // or size.
        if (metrics.horizontalAdvance(word) > width)
            return {};
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        if (metrics.horizontalAdvance(candidate) <= width) {
            current = candidate;
        } else {
            // `current` is never empty here: a word standing alone has already passed the width
            // check.
            lines << current;
            current = word;
        }
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

// Width of the circle at `offset` from its centre line.
qreal chordWidth(qreal radius, qreal offset)
{
    // At or beyond the radius there is no chord, and the root of a negative number is avoided.
    // Radius 5 at offset 3 gives 8.
    return offset >= radius ? 0 : 2 * std::sqrt(radius * radius - offset * offset);
}
} // namespace

CircleText fitTextInCircle(const QString &text, qreal diameter, int largest, int smallest)
{
    // A diameter of 80 leaves a radius of 38; one of 4 or less leaves 0, so no line fits.
    const qreal radius = qMax<qreal>(0, diameter / 2 - circleTextInset);
    // Sizes are tried from the largest down, so the first fit is the largest one.
    for (int pixels = largest; pixels >= smallest; --pixels) {
        const QFont font = systemFont(pixels);
        const QFontMetricsF metrics(font);
        const qreal line = metrics.height();
        // n lines stacked about the centre; the outermost ones are the narrowest.
        for (int n = 1; n * line <= 2 * radius; ++n) {
            // n * line / 2 is the distance from the centre to the block's outer edge; a line that
            // fits the chord there fits in every row. With radius 38 and line height 16, two lines
            // get about 68.9 and four about 41, while five would be 80 high and exceed the 76
            // available.
            const QStringList lines = wrapWords(text, metrics, chordWidth(radius, n * line / 2));
            if (!lines.isEmpty() && lines.size() <= n)
                return {font, lines, line, false};
        }
    }
    const QFont font = systemFont(smallest);
    const QFontMetricsF metrics(font);
    const qreal line = metrics.height();
    // A single line reaches half its height above and below the centre, so its width is the chord
    // at that offset.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, chordWidth(radius, line / 2));
    return {font, shown.isEmpty() ? QStringList() : QStringList{shown}, line, true};
}

void paintCircleText(QPainter &painter, const QRectF &rect, const CircleText &text)
{
    painter.setFont(text.font);
    const QPointF centre = rect.center();
    // Starts half the block above the centre: three lines of 16 begin 24 above it.
    qreal y = centre.y() - text.lines.size() * text.lineHeight / 2;
    for (const QString &line : text.lines) {
        painter.drawText(QRectF(rect.left(), y, rect.width(), text.lineHeight),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += text.lineHeight;
    }
}

QString RoundPortrait::failureText() { return tr("Failed to load image"); }

CircleText RoundPortrait::failureLayout() const
{
    return fitTextInCircle(failureText(), qMin(width(), height()), failureLargestPixels, failureSmallestPixels);
}

QRectF portraitFitRect(const QSizeF &imageSize, const QSizeF &space)
{
    const qreal w = space.width();
    const qreal h = space.height();
    // Without an area on either side there is no aspect ratio to divide by; the empty result tells
    // the caller to draw nothing.
    if (imageSize.isEmpty() || w <= 0 || h <= 0)
        return {};
    const qreal photoAspect = imageSize.width() / imageSize.height();
    const qreal spaceAspect = w / h;
    // A photo wider in proportion than the space fills its width: 200 x 100 in 80 x 80 becomes 80
    // x 40 at y = 20. Otherwise it fills the height, with bands at the sides.
    if (photoAspect > spaceAspect)
        return {0, (h - w / photoAspect) / 2, w, w / photoAspect};
    return {(w - h * photoAspect) / 2, 0, h * photoAspect, h};
}

RoundPortrait::RoundPortrait(QWidget *parent, qreal lineWidth)
    : QWidget(parent), m_lineWidth(lineWidth), m_spinner(new Spinner(spinnerDiameter, this))
{
    // An unhidden child would appear together with its parent, even with no address set.
    m_spinner->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void RoundPortrait::setUrl(const std::optional<QUrl> &url)
{
    // An empty address counts as none, so it shows the placeholder symbol and creates no loader.
    const std::optional<QUrl> next = url && !url->isEmpty() ? url : std::nullopt;
    if (next == m_url)
        return;
    m_url = next;
    // Deleting the old loader also drops its connection, so a late result for the previous address
    // cannot reach this portrait.
    delete m_loader;
    m_loader = nullptr;
    if (m_url) {
        m_loader = new ImageLoader(*m_url, defaultMaximumImageBytes, this);
        connect(m_loader, &ImageLoader::phaseChanged, this, &RoundPortrait::phaseChanged);
        // A hidden portrait does not start loading; showEvent does it later.
        if (isVisible())
            m_loader->load();
    }
    // Called directly because a new address, or none, must change spinner and picture before any
    // loader signal.
    phaseChanged();
}

void RoundPortrait::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimized window is
    // restored, and start no load.
    if (m_loader && !event->spontaneous())
        m_loader->load();
}

void RoundPortrait::resizeEvent(QResizeEvent *) { placeSpinner(); }

void RoundPortrait::placeSpinner()
{
    const QSize hint = m_spinner->sizeHint();
    m_spinner->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

void RoundPortrait::phaseChanged()
{
    // The phase is Empty from the start as well as during the load, so the spinner stands for
    // both.
    const bool loading = m_loader && m_loader->phase().kind == AsyncImagePhase::Kind::Empty;
    m_spinner->setVisible(loading);
    placeSpinner();
    update();
}

void RoundPortrait::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF space = size();
    if (!m_loader) {
        // The placeholder: no circle, no ring; the symbol fitted into half the space.
        const QSizeF half = space * 0.5;
        const QRectF box(QPointF((space.width() - half.width()) / 2, (space.height() - half.height()) / 2), half);
        const QPixmap symbol =
            tintedSymbol(QStringLiteral("image-x-generic"), half, palette::secondaryLabel(), devicePixelRatioF());
        if (!symbol.isNull())
            p.drawPixmap(box.topLeft(), symbol);
        return;
    }
    const QRectF circle = circleIn(space);
    if (circle.isEmpty())
        return;
    QPainterPath clip;
    clip.addEllipse(circle);
    // The clip applies to the contents only. Without the restore below, the outer half of the ring
    // would be cut away.
    p.save();
    p.setClipPath(clip);
    const AsyncImagePhase &phase = m_loader->phase();
    if (phase.kind == AsyncImagePhase::Kind::Success) {
        // Fitted to the whole widget and not to the circle; the clip then takes off what lies
        // outside.
        const QRectF target = portraitFitRect(phase.image.size(), space);
        if (!target.isEmpty())
            p.drawImage(target, phase.image);
    } else if (phase.kind == AsyncImagePhase::Kind::Failure) {
        // Set inside the circle, smaller or elided as the circle needs, never cut at its edge.
        p.setPen(palette::systemRed());
        paintCircleText(p, QRectF(QPointF(0, 0), space), failureLayout());
    }
    p.restore();
    // The ring lies over whatever the circle shows, centred on its edge.
    p.setPen(QPen(Qt::white, m_lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
}

PortraitRow::Item PortraitRow::Item::withUrl(const QUrl &url)
{
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), url};
}

// Pure arithmetic, without touching widgets. Five items, a maximum of 3, overlap 10 and portraits
// of 40 x 40 give portraits at x = 0, 30 and 60, two hidden items, a badge at x = 90, y = 10, and
// a size of 125 x 40.
PortraitRow::Layout PortraitRow::layoutFor(qint64 itemCount, qint64 maxNumberOfItems, qreal overlap,
                                           const QSizeF &portraitSize)
{
    // A negative maximum shows no portrait, as 0 does.
    const qint64 max = qMax<qint64>(0, maxNumberOfItems);
    const qint64 shown = qMin(max, itemCount);
    Layout layout;
    layout.hiddenCount = qMax<qint64>(0, itemCount - max);
    // The taller of portrait and badge sets the height, and both are centred in it.
    const qreal height = qMax(portraitSize.height(), layout.hiddenCount > 0 ? badgeSize.height() : 0.0);
    qreal x = 0;
    qreal right = 0;
    for (qint64 i = 0; i < shown; ++i) {
        const QRectF r(x, (height - portraitSize.height()) / 2, portraitSize.width(), portraitSize.height());
        layout.portraits.append(r);
        // An overlap larger than the portrait's width moves x to the left, so the last child need
        // not reach furthest right.
        right = qMax(right, r.right());
        x = r.right() - overlap;
    }
    if (layout.hiddenCount > 0) {
        const QRectF r(x, (height - badgeSize.height()) / 2, badgeSize.width(), badgeSize.height());
        layout.badge = r;
        right = qMax(right, r.right());
    }
    layout.size = QSizeF(right, layout.portraits.isEmpty() && !layout.badge ? 0 : height);
    return layout;
}

QString PortraitRow::badgeText(qint64 hiddenCount) { return tr("+ %1").arg(hiddenCount); }

PortraitRow::PortraitRow(qint64 maxNumberOfItems, qreal overlap, QList<Item> items, const QSizeF &portraitSize,
                         QWidget *parent)
    : QWidget(parent), m_max(maxNumberOfItems), m_overlap(overlap), m_items(std::move(items)),
      m_portraitSize(portraitSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuild();
}

void PortraitRow::setItems(QList<Item> items)
{
    m_items = std::move(items);
    rebuild();
}

QSize PortraitRow::sizeHint() const
{
    const QSizeF size = layoutFor(m_items.size(), m_max, m_overlap, m_portraitSize).size;
    // Rounded up, so a fractional size does not lose its last pixel.
    return {qCeil(size.width()), qCeil(size.height())};
}

void PortraitRow::rebuild()
{
    const Layout layout = layoutFor(m_items.size(), m_max, m_overlap, m_portraitSize);
    // Portraits are identified by position: one that stays keeps its widget.
    while (m_portraits.size() > layout.portraits.size())
        delete m_portraits.takeLast();
    while (m_portraits.size() < layout.portraits.size()) {
        auto *portrait = new RoundPortrait(this);
        // A child created under a visible parent stays hidden until it is shown.
        if (isVisible())
            portrait->show();
        m_portraits.append(portrait);
    }
    // Never more portraits than items, so the index is valid. setUrl ignores an equal address, so
    // a kept portrait does not load again.
    for (qsizetype i = 0; i < m_portraits.size(); ++i)
        m_portraits[i]->setUrl(m_items[i].url);
    // The badge's text is fixed when it is constructed, so each rebuild makes a new one.
    deleteAnnounced(m_badge);
    m_badge = nullptr;
    if (layout.badge) {
        m_badge = new OverflowBadge(badgeText(layout.hiddenCount), this);
        if (isVisible())
            m_badge->show();
    }
    updateGeometry();
    // The row may keep its size and get no resize event, so new children are placed here. The
    // handler does not use its argument, which makes null acceptable.
    resizeEvent(nullptr);
}

void PortraitRow::resizeEvent(QResizeEvent *)
{
    const Layout layout = layoutFor(m_items.size(), m_max, m_overlap, m_portraitSize);
    for (qsizetype i = 0; i < m_portraits.size(); ++i) {
        m_portraits[i]->setGeometry(layout.portraits[i].toAlignedRect());
        m_portraits[i]->raise(); // each over the one before it
    }
    if (m_badge && layout.badge) {
        // rebuild stores nothing but an OverflowBadge in m_badge, which the cast relies on.
        auto *badge = static_cast<OverflowBadge *>(m_badge);
        const qreal width = badge->neededWidth();
        // Widened evenly about the capsule's centre, so the capsule stays where the layout put it:
        // a needed width of 42 adds 3.5 on each side of 35.
        const QRectF box(layout.badge->center().x() - width / 2, layout.badge->top(), width, layout.badge->height());
        badge->setGeometry(box.toAlignedRect());
        // Raised after the portraits, so the count lies over the last of them.
        badge->raise();
    }
}

} // namespace qw::kit
