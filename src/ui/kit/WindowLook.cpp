#include "WindowLook.h"

#include "Palette.h"
#include "Style.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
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

namespace {
constexpr char ownPaletteProperty[] = "qwOwnPalette";

bool isFusion(const QStyle *style)
{
    return style && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

// The cards are painted white whatever the desktop says: a desktop that hands the program its
// own palette, style or font while it runs (a dark theme chosen, a colour scheme changed)
// would leave light text on them. The look is put back once each such change is done: on the
// application, and on the widgets, which a desktop may have handed its palette one by one
// (qt6ct's colour scheme does): each gets back the palette the program gave it, or none.
class LookKeeper final : public QObject {
public:
    explicit LookKeeper(QObject *parent) : QObject(parent), m_wanted(applicationPalette()), m_font(QApplication::font())
    {}

    // The font the program set: what a change of the desktop's font comes back to.
    void keepFont(const QFont &font) { m_font = font; }

    void restore()
    {
        m_queued = false;
        if (!isFusion(QApplication::style()))
            if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
                QApplication::setStyle(fusion);
        m_wanted = applicationPalette();
        if (QApplication::palette() != m_wanted)
            QApplication::setPalette(m_wanted);
        // Also when the application's font is as it was: setting it drops the fonts by class of
        // widget that a style or theme change brought (a push button's, in points).
        QApplication::setFont(m_font);
        restoreWidgets();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        bool changed = false;
        switch (event->type()) {
        // Only ever the desktop's: the widgets may have been handed its palette.
        case QEvent::ThemeChange: changed = true; break;
        case QEvent::ApplicationPaletteChange:
        case QEvent::ApplicationFontChange:
        case QEvent::StyleChange:
            changed = !isFusion(QApplication::style()) || QApplication::palette() != m_wanted ||
                      QApplication::font() != m_font;
            break;
        default: break;
        }
        // After the desktop's change has reached every widget, not in the middle of it.
        if (changed && !m_queued) {
            m_queued = true;
            QMetaObject::invokeMethod(this, &LookKeeper::restore, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void restoreWidgets()
    {
        const QWidgetList widgets = QApplication::allWidgets();
        for (QWidget *w : widgets) {
            const QVariant own = w->property(ownPaletteProperty);
            if (own.isValid())
                w->setPalette(own.value<QPalette>());
            else if (w->testAttribute(Qt::WA_SetPalette) && !w->testAttribute(Qt::WA_StyleSheet)) {
                w->setPalette(QPalette()); // the desktop's: the widget inherits again
            }
        }
        // A style sheet's palette is its style's to make: made again from the sheet.
        for (QWidget *w : widgets)
            if (w->testAttribute(Qt::WA_StyleSheet) && w->testAttribute(Qt::WA_SetPalette)) {
                w->style()->unpolish(w);
                w->style()->polish(w);
                w->update();
            }
    }

    QPalette m_wanted;
    QFont m_font;
    bool m_queued = false;
};
} // namespace

void applyApplicationLook()
{
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(applicationPalette());
    QApplication::setFont(font(TextStyle::body));
    static QPointer<LookKeeper> keeper;
    if (!keeper && qApp) {
        keeper = new LookKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
    if (keeper)
        keeper->keepFont(QApplication::font());
}

void setOwnPalette(QWidget *widget, const QPalette &palette)
{
    widget->setProperty(ownPaletteProperty, QVariant::fromValue(palette));
    widget->setPalette(palette);
}

void applyBackground(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    setOwnPalette(widget, p);
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
}

void applyWindowLook(QWidget *window) { applyBackground(window, palette::windowBackground()); }

} // namespace qw::kit
