#include "WindowLook.h"

#include "Palette.h"
#include "Style.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace qw::kit {

QPalette applicationPalette()
{
    QStyle *fusion = QApplication::style();
    QPalette p = fusion ? fusion->standardPalette() : QPalette();
    const QColor text = palette::label();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, palette::windowBackground());
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, palette::controlBackground());
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, palette::accent());
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, palette::accent());
        p.setColor(group, QPalette::PlaceholderText, palette::secondaryLabel());
    }
    p.setColor(QPalette::Disabled, QPalette::Window, palette::windowBackground());
    p.setColor(QPalette::Disabled, QPalette::Base, palette::controlBackground());
    return p;
}

void applyApplicationLook()
{
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(applicationPalette());
    QApplication::setFont(font(TextStyle::body));
}

void applyBackground(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
}

void applyWindowLook(QWidget *window) { applyBackground(window, palette::windowBackground()); }

} // namespace qw::kit
