#include "SuggestionTypeRowsView.h"

#include "SuggestionTypeListModel.h"
#include "SuggestionTypeListState.h"
#include "ui/kit/Images.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qw {

namespace {
constexpr int sectionSpacing = 16;
constexpr int titleGap = 8;
constexpr int rowSpacing = 4;
constexpr qreal cardRadius = 10;
// Beyond the viewport, this much of the page above and below it has its widgets ready (and at
// least a tall screen's worth, for a page not laid out yet).
constexpr int minimumLead = 1080;

// After the texts of a row that is never shown changed: its nested layouts measure anew.
void invalidateAll(QLayout *layout)
{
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
} // namespace

// One type's row: name, "Default" badge, description, enable switch and edit button. Rows are
// reused for other types as the page scrolls; set() shows the one it stands for now.
class SuggestionTypeRow : public QWidget {
public:
    explicit SuggestionTypeRow(QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setSpacing(12);
        layout->setContentsMargins(12, 10, 12, 10);
        m_text = new QVBoxLayout;
        m_text->setSpacing(2);
        auto *line = new QHBoxLayout;
        m_name = kit::plainLabel(QString(), kit::font(kit::TextStyle::body, QFont::Medium), {}, this);
        m_name->setWordWrap(true);
        line->addWidget(m_name);
        m_badge = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption2), kit::palette::systemBlue(), this);
        m_badge->setContentsMargins(6, 2, 6, 2);
        QColor fill = kit::palette::systemBlue();
        fill.setAlphaF(0.1);
        m_badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 0.1); border-radius: 4px; }")
                                   .arg(fill.red())
                                   .arg(fill.green())
                                   .arg(fill.blue()));
        m_badge->hide();
        line->addWidget(m_badge, 0, Qt::AlignVCenter);
        line->addStretch(1);
        m_text->addLayout(line);
        layout->addLayout(m_text, 1);

        m_switch = new kit::Switch(kit::Switch::Size::small, this);
        m_switch->setAccessibleDescription(tr("Enabled"));
        QObject::connect(m_switch, &kit::Switch::toggleRequested, this, [this](bool requested) {
            if (onToggle)
                onToggle(m_type, requested);
        });
        layout->addWidget(m_switch, 0, Qt::AlignVCenter);
        m_edit = kit::symbolButton(QStringLiteral("pencil.circle"), tr("Edit suggestion type"), kit::palette::accent(),
                                   20, this);
        QObject::connect(m_edit, &QToolButton::clicked, this, [this] {
            if (onEdit)
                onEdit(m_type);
        });
        layout->addWidget(m_edit, 0, Qt::AlignVCenter);
    }

    void set(const SuggestionType &type)
    {
        m_type = type;
        const auto &model = type.model;
        setAccessibleName(model.name);
        showTexts(model);
        if (m_descriptionText != model.description || (m_description == nullptr) != model.description.isEmpty()) {
            delete m_description;
            m_description = nullptr;
            m_descriptionText = model.description;
            if (!model.description.isEmpty())
                addDescription(model.description);
        }
        // Named for the type it switches: a screen reader lists many switches side by side.
        m_switch->setAccessibleName(model.name);
        m_switch->setChecked(model.isEnabled);
        m_edit->setAccessibleDescription(model.name);
    }

    // Only what decides the row's height, on a row that is never shown: the description is
    // one line whatever it says.
    void setForMeasure(const SuggestionTypeModel &model)
    {
        showTexts(model);
        if (!m_description)
            addDescription(QStringLiteral(" "));
        m_description->setVisible(!model.description.isEmpty());
    }

    kit::Switch *toggle() const { return m_switch; }
    QToolButton *edit() const { return m_edit; }

    std::function<void(const SuggestionType &, bool)> onToggle;
    std::function<void(const SuggestionType &)> onEdit;

private:
    void showTexts(const SuggestionTypeModel &model)
    {
        m_name->setText(model.name);
        // A hidden badge holds no text: what is not shown is not read out either.
        m_badge->setText(model.isDefault ? tr("Default") : QString());
        m_badge->setVisible(model.isDefault);
    }
    void addDescription(const QString &text)
    {
        m_description = new kit::ElidedLabel(text, this);
        m_description->setFont(kit::font(kit::TextStyle::caption));
        kit::setTextColor(m_description, kit::palette::secondaryLabel());
        m_text->addWidget(m_description);
    }

    SuggestionType m_type;
    QVBoxLayout *m_text;
    QLabel *m_name;
    QLabel *m_badge;
    QLabel *m_description = nullptr;
    QString m_descriptionText;
    kit::Switch *m_switch;
    QToolButton *m_edit;
};

SuggestionTypeRowsView::SuggestionTypeRowsView(SuggestionTypeListModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_rowSizer(std::make_unique<SuggestionTypeRow>()),
      m_titleSizer(std::unique_ptr<QLabel>(newTitle(nullptr)))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SuggestionTypeRowsView::modelReset);
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { modelChanged(first.row(), last.row()); });
    modelReset();
}

SuggestionTypeRowsView::~SuggestionTypeRowsView() = default;

void SuggestionTypeRowsView::followScrollArea(QScrollArea *area)
{
    m_area = area;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &SuggestionTypeRowsView::place);
    area->viewport()->installEventFilter(this);
    place();
}

const QList<int> &SuggestionTypeRowsView::heights(int width) const
{
    if (width == m_heightsWidth)
        return m_heights;
    m_heightsWidth = width;
    m_heights.clear();
    const int rows = m_model->rowCount();
    m_heights.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        if (m_model->kindAt(i) == SuggestionTypeListModel::Kind::sectionTitle) {
            m_titleSizer->setText(m_model->index(i).data().toString());
            m_heights.append(m_titleSizer->sizeHint().height());
        } else {
            m_rowSizer->setForMeasure(m_model->typeAt(i).model);
            invalidateAll(m_rowSizer->layout());
            m_heights.append(std::max(m_rowSizer->heightForWidth(width), m_rowSizer->minimumSizeHint().height()));
        }
    }
    return m_heights;
}

QList<int> SuggestionTypeRowsView::tops(int width, int *total) const
{
    const int rowsWidth = std::max(0, width - 2 * kit::defaultPadding);
    const QList<int> h = heights(rowsWidth);
    QList<int> result;
    result.reserve(h.size());
    int y = kit::defaultPadding;
    for (int i = 0; i < h.size(); ++i) {
        const bool isTitle = m_model->kindAt(i) == SuggestionTypeListModel::Kind::sectionTitle;
        if (isTitle && i > 0)
            y += sectionSpacing;
        result.append(y);
        y += h[i];
        if (isTitle)
            y += titleGap;
        else if (!m_model->index(i).data(SuggestionTypeListModel::EndsSectionRole).toBool())
            y += rowSpacing;
    }
    if (total)
        *total = y + kit::defaultPadding;
    return result;
}

int SuggestionTypeRowsView::heightForWidth(int width) const
{
    int total = 0;
    tops(width, &total);
    return total;
}

QSize SuggestionTypeRowsView::sizeHint() const
{
    const int width = m_rowSizer->sizeHint().width() + 2 * kit::defaultPadding;
    return {width, heightForWidth(std::max(width, this->width()))};
}

QSize SuggestionTypeRowsView::minimumSizeHint() const
{
    return {m_rowSizer->minimumSizeHint().width() + 2 * kit::defaultPadding, 0};
}

void SuggestionTypeRowsView::modelReset()
{
    // Let go of every widget in list order, so the ones taken again keep that order.
    QList<int> entries = m_shown.keys();
    std::sort(entries.begin(), entries.end());
    for (int entry : entries)
        release(m_shown.value(entry));
    m_shown.clear();
    m_heightsWidth = -1;
    updateGeometry();
    place();
    update();
}

void SuggestionTypeRowsView::modelChanged(int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (auto *row = dynamic_cast<SuggestionTypeRow *>(m_shown.value(i)))
            row->set(m_model->typeAt(i));
    m_heightsWidth = -1;
    updateGeometry();
    place();
}

QWidget *SuggestionTypeRowsView::take(int entry)
{
    const QModelIndex index = m_model->index(entry);
    if (m_model->kindAt(entry) == SuggestionTypeListModel::Kind::sectionTitle) {
        QLabel *title = m_freeTitles.isEmpty() ? newTitle(this) : m_freeTitles.takeFirst();
        title->setText(index.data().toString());
        return title;
    }
    SuggestionTypeRow *row = nullptr;
    if (!m_freeRows.isEmpty()) {
        row = m_freeRows.takeFirst();
    } else {
        row = new SuggestionTypeRow(this);
        row->onToggle = [this](const SuggestionType &type, bool requested) { emit toggleRequested(type, requested); };
        row->onEdit = [this](const SuggestionType &type) { emit editRequested(type); };
    }
    row->set(m_model->typeAt(entry));
    return row;
}

void SuggestionTypeRowsView::release(QWidget *widget)
{
    if (auto *row = dynamic_cast<SuggestionTypeRow *>(widget))
        m_freeRows.append(row);
    else if (auto *title = qobject_cast<QLabel *>(widget))
        m_freeTitles.append(title);
}

void SuggestionTypeRowsView::place()
{
    if (m_placing)
        return;
    m_placing = true;
    const QList<int> top = tops(width());
    const QList<int> h = heights(std::max(0, width() - 2 * kit::defaultPadding));
    // The part of this view near what the viewport shows.
    int visibleTop = 0;
    int visibleHeight = 0;
    if (m_area && m_area->widget()) {
        visibleTop = m_area->verticalScrollBar()->value() - mapTo(m_area->widget(), QPoint(0, 0)).y();
        visibleHeight = m_area->viewport()->height();
    }
    const int lead = std::max(visibleHeight, minimumLead);
    const int from = visibleTop - lead;
    const int to = visibleTop + visibleHeight + lead;

    auto near = [&](int i) { return top[i] + h[i] > from && top[i] < to; };
    QList<int> leaving;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        if (it.key() >= int(top.size()) || !near(it.key()))
            leaving.append(it.key());
    std::sort(leaving.begin(), leaving.end());
    for (int entry : leaving)
        release(m_shown.take(entry));

    const int rowsWidth = std::max(0, width() - 2 * kit::defaultPadding);
    QWidget *previous = m_tabAnchor;
    for (int i = 0; i < int(top.size()); ++i) {
        if (!near(i))
            continue;
        QWidget *widget = m_shown.value(i);
        if (!widget) {
            widget = take(i);
            m_shown.insert(i, widget);
        }
        widget->setGeometry(kit::defaultPadding, top[i], rowsWidth, h[i]);
        widget->show();
        if (auto *row = dynamic_cast<SuggestionTypeRow *>(widget)) {
            if (previous) {
                setTabOrder(previous, row->toggle());
                setTabOrder(row->toggle(), row->edit());
            }
            previous = row->edit();
        }
    }
    // Each section's card, from its first row's top to its last row's bottom, behind the rows.
    QHash<int, QWidget *> cards;
    for (int title = 0; title < int(top.size()); ++title) {
        if (m_model->kindAt(title) != SuggestionTypeListModel::Kind::sectionTitle)
            continue;
        int last = title;
        while (last + 1 < int(top.size()) && m_model->kindAt(last + 1) == SuggestionTypeListModel::Kind::type)
            ++last;
        if (last == title || top[title + 1] >= to || top[last] + h[last] <= from)
            continue;
        QWidget *card = m_cards.take(title);
        if (!card)
            card = new kit::RoundedPanel(kit::palette::controlBackground(), cardRadius, this);
        card->setGeometry(kit::defaultPadding, top[title + 1], rowsWidth, top[last] + h[last] - top[title + 1]);
        card->show();
        card->lower();
        cards.insert(title, card);
    }
    for (QWidget *card : std::as_const(m_cards)) {
        card->hide();
        card->setParent(nullptr);
        card->deleteLater();
    }
    m_cards = cards;
    // What no entry took goes: a widget kept hidden would still be found by name.
    QList<QWidget *> unused(m_freeRows.begin(), m_freeRows.end());
    unused.append(QList<QWidget *>(m_freeTitles.begin(), m_freeTitles.end()));
    m_freeRows.clear();
    m_freeTitles.clear();
    for (QWidget *widget : std::as_const(unused)) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    m_placing = false;
}

void SuggestionTypeRowsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void SuggestionTypeRowsView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    place();
}

bool SuggestionTypeRowsView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace qw
