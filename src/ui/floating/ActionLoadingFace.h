#pragma once

#include <QWidget>

namespace qw {

// The menu's face while a request runs: a small spinner. A click on it or Escape cancels the
// request (the view watches its presses).
class ActionLoadingFace : public QWidget {
    Q_OBJECT
public:
    explicit ActionLoadingFace(QWidget *parent = nullptr);
};

} // namespace qw
