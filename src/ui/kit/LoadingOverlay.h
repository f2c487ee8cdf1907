#pragma once

#include <QWidget>

#include <optional>

namespace qw::kit {

class Spinner;

// Lays a dimmed layer (black at 0.4) with a centred spinner over `target`, edge to edge,
// while loading; otherwise nothing is drawn over it. The target itself stays as it is.
class LoadingOverlay : public QWidget {
    Q_OBJECT
public:
    explicit LoadingOverlay(QWidget *target);
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }

    static constexpr qreal dimOpacity = 0.4;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    bool m_loading = false;
    Spinner *m_spinner = nullptr;
};

// The overlay of `target` (made on first use), set to `loading`.
LoadingOverlay *setLoading(QWidget *target, bool loading);

// The window title when one is given, verbatim (an empty one included); none leaves it alone.
void setOptionalNavigationTitle(QWidget *widget, const std::optional<QString> &title);

} // namespace qw::kit
