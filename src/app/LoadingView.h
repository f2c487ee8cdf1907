#pragma once

#include <QWidget>

namespace qw {

// Spinner with "Loading..." under it, filling the window.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(QWidget *parent = nullptr);
};

} // namespace qw
