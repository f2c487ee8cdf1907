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
bool isFusion(const QStyle *style)
{
    return style && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

// The cards are painted white whatever the desktop says: a desktop that hands the program its
// own palette or style while it runs (a dark theme chosen, a colour scheme changed) would
// leave light text on them. The look is put back at once after each such change.
class LookKeeper final : public QObject {
public:
    explicit LookKeeper(QObject *parent) : QObject(parent), m_wanted(applicationPalette()) {}

    void restore()
    {
        m_queued = false;
        if (!isFusion(QApplication::style()))
            if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
                QApplication::setStyle(fusion);
        m_wanted = applicationPalette();
        if (QApplication::palette() != m_wanted)
            QApplication::setPalette(m_wanted);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ApplicationPaletteChange:
        case QEvent::ThemeChange:
        case QEvent::StyleChange:
            // After the desktop's change has reached every widget, not in the middle of it.
            if (!m_queued && (!isFusion(QApplication::style()) || QApplication::palette() != m_wanted)) {
                m_queued = true;
                QMetaObject::invokeMethod(this, &LookKeeper::restore, Qt::QueuedConnection);
            }
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPalette m_wanted;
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
