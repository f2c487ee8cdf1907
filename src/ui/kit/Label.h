#pragma once

#include <QLabel>

namespace qw::kit {

// The kit's label: plain text by default, so names, descriptions, suggestions and backend
// errors are never read as markup. Fixed rich texts must ask for Qt::RichText explicitly.
// A wrapping label asks for the width of its longest line and wraps only below it.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget *parent = nullptr);
    explicit Label(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
};

} // namespace qw::kit
