#pragma once

#include "ReceivedElement.h"
#include "accessibility/ElementInfo.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace qw {

class OverlayStateModel;

// The main window's content: "Loading..." until the window is configured, then the view that
// `makeMainView` builds.
class MainWindowContent : public QWidget {
    Q_OBJECT
public:
    MainWindowContent(OverlayStateModel &model, std::function<QWidget *(QWidget *parent)> makeMainView,
                      QWidget *parent = nullptr);
    void receiveElementInfo(const std::optional<ElementInfo> &info);
    QWidget *shownView() const { return m_shown; }
    bool showsPlaceholder() const;

private:
    void refresh();

    OverlayStateModel &m_model;
    ReceivedElement m_received;
    std::function<QWidget *(QWidget *)> m_makeMainView;
    QWidget *m_placeholder = nullptr;
    QWidget *m_shown = nullptr;
};

} // namespace qw
