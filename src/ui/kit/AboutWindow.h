#pragma once

#include <QWidget>

namespace qw::kit {

// "About QuillderWaven": logo, name, version line, the product's two description lines, the
// copyright notice and a Close button. Every request makes a new window, deleted when closed,
// that stays above normal windows.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    AboutWindow();
    // "<short version> (<build>)".
    static QString versionString();
    // A new window, shown in front and activated; nobody keeps it.
    static AboutWindow *showNew();
};

} // namespace qw::kit
