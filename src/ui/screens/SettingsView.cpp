#include "SettingsView.h"

#include "ScreenStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ViewEnvironment.h"

#include <QVBoxLayout>

namespace qw {

SettingsView::SettingsView(const ViewEnvironment &env, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(env);
    setObjectName(QStringLiteral("SettingsView"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Stands in for the suggestion-type list until it is part of the build.
    QLabel *placeholder = screens::textLabel(tr("Suggestion types"), screens::textFont(screens::TextStyle::body),
                                             kit::palette::secondaryLabel(), this);
    placeholder->setAlignment(Qt::AlignCenter);
    m_list = placeholder;
    stack->addWidget(m_list);
}

} // namespace qw
