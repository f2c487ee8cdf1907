/*
 * Gives the settings page its whole content: one suggestion-type list that fills it edge to edge.
 * The environment goes straight to the list and isn't kept here.
 */
#include "SettingsView.h"

#include "ui/templates/SuggestionTypeEditorView.h"
#include "ui/templates/SuggestionTypeListView.h"
#include "ui/env/ViewEnvironment.h"
#include "ui/kit/LayoutNames.h"

#include <QVBoxLayout>

namespace qw {

SettingsView::SettingsView(const ViewEnvironment &env, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsView"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kit::noSpacing);
    m_list = new SuggestionTypeListView(env, this);
    stack->addWidget(m_list);
}

} // namespace qw
