#pragma once

#include "domain/SuggestionType.h"

#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace qw {

namespace kit {
class Switch;
}

// One type's row: name, "Default" badge, description, enable switch and edit button; set()
// shows the type it stands for.
class SuggestionTypeRow : public QWidget {
    Q_OBJECT
public:
    explicit SuggestionTypeRow(QWidget *parent = nullptr);

    void set(const SuggestionType &type);
    // Only what decides the row's height, on a row that is never shown: the description is
    // one line whatever it says.
    void setForMeasure(const SuggestionTypeModel &model);

    const SuggestionType &type() const { return m_type; }
    kit::Switch *toggle() const { return m_switch; }
    QToolButton *edit() const { return m_edit; }

signals:
    void toggleRequested(const qw::SuggestionType &type, bool requested);
    void editRequested(const qw::SuggestionType &type);

private:
    void showTexts(const SuggestionTypeModel &model);
    void addDescription(const QString &text);

    SuggestionType m_type;
    QVBoxLayout *m_text;
    QLabel *m_name;
    QLabel *m_badge;
    QLabel *m_description = nullptr;
    QString m_descriptionText;
    kit::Switch *m_switch;
    QToolButton *m_edit;
};

} // namespace qw
