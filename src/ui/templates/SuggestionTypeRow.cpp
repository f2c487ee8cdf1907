/*
 * Shows one suggestion type and turns clicks on its switch and pencil into signals that carry that
 * type. `set()` fills a live row and may be called again for another type, while `setForMeasure()`
 * fills only what affects the height, for a row used as a ruler. Both go through the same helpers,
 * so the measured and the shown row are built alike. The description label is made only when there
 * is something to put in it.
 */
#include "SuggestionTypeRow.h"
#include "ui/kit/AccessibleTree.h"

#include "ui/kit/Images.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace qw {

SuggestionTypeRow::SuggestionTypeRow(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(kit::mediumSpacing);
    layout->setContentsMargins(12, 10, 12, 10);
    m_text = new QVBoxLayout;
    m_text->setSpacing(kit::lineSpacing);
    auto *line = new QHBoxLayout;
    m_name = kit::plainLabel(QString(), kit::font(kit::TextStyle::body, QFont::Medium), {}, this);
    m_name->setWordWrap(true);
    line->addWidget(m_name);
    m_badge = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption2), kit::palette::systemBlue(), this);
    m_badge->setContentsMargins(6, 2, 6, 2);
    m_badge->setStyleSheet(kit::badgeStyleSheet(kit::palette::systemBlue()));
    // Hidden until a type marked as default is shown; a hidden widget takes no space in the
    // layout.
    m_badge->hide();
    line->addWidget(m_badge, 0, Qt::AlignVCenter);
    line->addStretch(1);
    m_text->addLayout(line);
    layout->addLayout(m_text, 1);

    m_switch = new kit::Switch(kit::Switch::Size::small, this);
    // The type is read when the click happens, so a row given another type by `set()` needs no new
    // connection.
    connect(m_switch, &kit::Switch::toggleRequested, this,
            [this](bool requested) { emit toggleRequested(m_type, requested); });
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_edit = kit::symbolButton(QStringLiteral("pencil.circle"), tr("Edit suggestion type"), kit::palette::accent(), 20,
                               this);
    connect(m_edit, &QToolButton::clicked, this, [this] { emit editRequested(m_type); });
    layout->addWidget(m_edit, 0, Qt::AlignVCenter);
}

void SuggestionTypeRow::set(const SuggestionType &type)
{
    // Stored before the controls are updated, so a signal they send carries the new type.
    m_type = type;
    const auto &model = type.model;
    setAccessibleName(model.name);
    showTexts(model);
    // The label is replaced only when its text changed, or when its presence does not match the
    // text. The second test covers a label added by `setForMeasure()`, which does not record a
    // text. On a fresh row with an empty description both tests are false and nothing is made.
    if (m_descriptionText != model.description || (m_description == nullptr) != model.description.isEmpty()) {
        kit::deleteAnnounced(m_description);
        // Set to null because `addDescription()` is skipped for an empty text, and the next call
        // tests this pointer.
        m_description = nullptr;
        m_descriptionText = model.description;
        if (!model.description.isEmpty())
            addDescription(model.description);
    }
    // Named for the type it switches: a screen reader lists many switches side by side.
    m_switch->setAccessibleName(model.name);
    // What it switches; whether it is on is its checked state.
    m_switch->setAccessibleDescription(tr("Offers %1 in the suggestions beside a selection").arg(model.name));
    m_switch->setChecked(model.isEnabled);
    m_edit->setAccessibleDescription(model.name);
}

void SuggestionTypeRow::setForMeasure(const SuggestionTypeModel &model)
{
    showTexts(model);
    // A single space gives the label the height of one line. It is kept for later calls, which
    // only show or hide it.
    if (!m_description)
        addDescription(QStringLiteral(" "));
    m_description->setVisible(!model.description.isEmpty());
}

void SuggestionTypeRow::showTexts(const SuggestionTypeModel &model)
{
    m_name->setText(model.name);
    // A hidden badge holds no text: what is not shown is not read out either.
    m_badge->setText(model.isDefault ? tr("Default") : QString());
    m_badge->setVisible(model.isDefault);
}

// Adds below the name line. Callers must have no description label at that point, as the pointer
// is overwritten.
void SuggestionTypeRow::addDescription(const QString &text)
{
    m_description = new kit::ElidedLabel(text, this);
    m_description->setFont(kit::font(kit::TextStyle::caption));
    kit::setTextColor(m_description, kit::palette::secondaryLabel());
    m_text->addWidget(m_description);
}

} // namespace qw
