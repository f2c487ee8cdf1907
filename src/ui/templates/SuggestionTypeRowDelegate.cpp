/*
 * Measures, paints and fills the bands of the list: titles as plain labels, types as rows on a
 * card. Heights come from two widgets that are never shown and get each entry's texts in turn, so
 * `sizeHint()` must set the text before it measures. The space it adds around an entry is the same
 * space `updateEditorGeometry()` takes off again, which leaves the widget the height that was
 * measured. Signals of the live rows are passed on as the delegate's own.
 */
#include "SuggestionTypeRowDelegate.h"

#include "SuggestionTypeListModel.h"
#include "SuggestionTypeRow.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qw {

namespace {
// Above a section's title (but the first), below it, and between the rows of its card.
constexpr int sectionGap = kit::largeSpacing;
constexpr int titleGap = kit::defaultSpacing;
constexpr int rowGap = kit::smallSpacing;

// After the texts of a row that is never shown changed: its nested layouts measure anew.
void invalidateAll(QLayout *layout)
{
    // Layouts cache their size hints, and the name and badge sit in a layout inside the row's
    // layout. Without going down into each one, a row could be measured with the previous entry's
    // texts.
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout *inner = layout->itemAt(i)->layout())
            invalidateAll(inner);
}

QLabel *newTitle(QWidget *parent)
{
    QLabel *title = kit::plainLabel(QString(), kit::font(kit::TextStyle::subheadline, QFont::DemiBold),
                                    kit::palette::secondaryLabel(), parent);
    title->setContentsMargins(4, 0, 4, 0);
    return title;
}

bool isTitle(const QModelIndex &index)
{
    return index.data(SuggestionTypeListModel::KindRole).toInt() == int(SuggestionTypeListModel::Kind::sectionTitle);
}

bool endsSection(const QModelIndex &index) { return index.data(SuggestionTypeListModel::EndsSectionRole).toBool(); }

// The space before the widget in its band, and after it.
int leadOf(const QModelIndex &index) { return isTitle(index) && index.row() > 0 ? sectionGap : 0; }
// The last row of a section adds nothing, as the next title brings its own space before it. The
// card therefore ends right at that row.
int gapAfter(const QModelIndex &index)
{
    if (isTitle(index))
        return titleGap;
    return endsSection(index) ? 0 : rowGap;
}
} // namespace

// Both measuring widgets have no parent, so the unique pointers alone own them.
SuggestionTypeRowDelegate::SuggestionTypeRowDelegate(QObject *parent)
    : QAbstractItemDelegate(parent), m_rowSizer(std::make_unique<SuggestionTypeRow>()),
      m_titleSizer(std::unique_ptr<QLabel>(newTitle(nullptr)))
{}

// Defined here, where the row type is complete, because the unique pointer needs that to delete
// it.
SuggestionTypeRowDelegate::~SuggestionTypeRowDelegate() = default;

void SuggestionTypeRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    if (isTitle(index))
        return;
    // The section's card from its first row's top to its last row's bottom: each band draws
    // its slice of it, the corners where the card begins or ends.
    const QRect band = option.rect;
    // A row directly after a title opens the card.
    const bool first = index.row() > 0 && isTitle(index.sibling(index.row() - 1, 0));
    QRectF card(QPointF(0, 0), QSizeF(band.size()));
    // A band in the middle of a card stretches it by twice the radius beyond both edges. The round
    // corners then fall outside the clip and the sides stay straight; a section with one row is
    // not stretched and shows all four corners.
    if (!first)
        card.setTop(-2 * kit::cardRadius);
    if (!endsSection(index))
        card.setBottom(card.bottom() + 2 * kit::cardRadius);
    painter->save();
    // Cuts off the stretched parts, which would otherwise paint over the neighbouring bands.
    painter->setClipRect(band);
    painter->translate(band.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(card, kit::cardRadius, kit::cardRadius);
    painter->fillPath(shape, kit::palette::controlBackground());
    painter->restore();
}

QSize SuggestionTypeRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = option.rect.width();
    int height = 0;
    if (isTitle(index)) {
        m_titleSizer->setText(index.data().toString());
        height = m_titleSizer->sizeHint().height();
    } else {
        // The index must come straight from the list model. Through a proxy model the cast would
        // give null.
        const auto *model = qobject_cast<const SuggestionTypeListModel *>(index.model());
        m_rowSizer->setForMeasure(model->typeAt(index.row()).model);
        invalidateAll(m_rowSizer->layout());
        // `heightForWidth()` covers a name that wraps at this width and gives -1 when the layout
        // does not depend on width; the minimum height then takes over.
        height = std::max(m_rowSizer->heightForWidth(width), m_rowSizer->minimumSizeHint().height());
    }
    // A title after the first gets its lead, its height and the title gap; a section's last row
    // gets its height alone.
    return {width, leadOf(index) + height + gapAfter(index)};
}

// Returns the widget empty. The view calls `setEditorData()` next, and again whenever the entry's
// data changes.
QWidget *SuggestionTypeRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                 const QModelIndex &index) const
{
    if (isTitle(index))
        return newTitle(parent);
    auto *row = new SuggestionTypeRow(parent);
    connect(row, &SuggestionTypeRow::toggleRequested, this, &SuggestionTypeRowDelegate::toggleRequested);
    connect(row, &SuggestionTypeRow::editRequested, this, &SuggestionTypeRowDelegate::editRequested);
    return row;
}

void SuggestionTypeRowDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *row = qobject_cast<SuggestionTypeRow *>(editor))
        row->set(qobject_cast<const SuggestionTypeListModel *>(index.model())->typeAt(index.row()));
    else if (auto *title = qobject_cast<QLabel *>(editor))
        title->setText(index.data().toString());
}

void SuggestionTypeRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                     const QModelIndex &index) const
{
    // Must use the same lead and gap as `sizeHint()`, or rows would be cut off or overlap.
    editor->setGeometry(option.rect.adjusted(0, leadOf(index), 0, -gapAfter(index)));
}

void SuggestionTypeRowDelegate::destroyEditor(QWidget *editor, const QModelIndex &) const
{
    // Out of the view at once: a widget only hidden would still be found by name.
    editor->hide();
    // Deletion is put off so that a handler of this widget which is still running can finish.
    editor->setParent(nullptr);
    editor->deleteLater();
}

int SuggestionTypeRowDelegate::minimumWidth() const { return m_rowSizer->minimumSizeHint().width(); }

int SuggestionTypeRowDelegate::preferredWidth() const { return m_rowSizer->sizeHint().width(); }

} // namespace qw
