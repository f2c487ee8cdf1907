#pragma once

#include <QWidget>

namespace qw::kit {

// "About QuillderWaven": logo, name, version line, the product's two description lines, the
// copyright notice and a Close button. Every request makes a new window, deleted when closed,
// that stays above normal windows. Escape closes it like the Close button.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentSide = 400;
    static constexpr int logoSide = 80;

    AboutWindow();
    // "<short version> (<build>)" from the bundle's two entries, "1.0" and "1" for a missing one.
    static QString versionString();
    static QString versionString(const QString &shortVersion, const QString &build);
    // A new window, shown in front and activated; nobody keeps it.
    static AboutWindow *showNew();

    QWidget *logo() const { return m_logo; }

private:
    QWidget *m_logo = nullptr;
};

} // namespace qw::kit
