#pragma once

#include <QWidget>

namespace qw::kit {

// "About QuillderWaven": logo, name, version line and the product's two description lines
// with a Close button. Every request makes a new window, deleted when closed.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    AboutWindow();
    // "<short version> (<build>)".
    static QString versionString();
};

} // namespace qw::kit
