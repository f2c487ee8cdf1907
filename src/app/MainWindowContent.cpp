/*
 * Shows a placeholder in the layout and swaps it, once, for the view the factory builds when the
 * model reports the main window configured. The constructor and every model change run the same
 * refresh(), so configuration may come before or after this widget is made. Elements received from
 * outside are passed on to the shared model.
 */
#include "MainWindowContent.h"

#include "LoadingView.h"
#include "ui/floating/OverlayStateModel.h"

#include <QVBoxLayout>

namespace qw {

MainWindowContent::MainWindowContent(OverlayStateModel &model, std::function<QWidget *(QWidget *)> makeMainView,
                                     QWidget *parent)
    : QWidget(parent), m_model(model), m_makeMainView(std::move(makeMainView))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new LoadingView(this);
    layout->addWidget(m_placeholder);
    m_shown = m_placeholder;
    connect(&m_model, &OverlayStateModel::changed, this, &MainWindowContent::refresh);
    refresh();
}

bool MainWindowContent::showsPlaceholder() const { return m_shown == m_placeholder; }

void MainWindowContent::refresh()
{
    // After the swap m_placeholder is null while m_shown is not, so later model changes stop here
    // and the view stays. Without a factory the placeholder remains.
    if (!m_model.isMainConfigured() || !showsPlaceholder() || !m_makeMainView)
        return;
    QWidget *view = m_makeMainView(this);
    delete layout()->replaceWidget(m_placeholder, view); // the old item is ours to free
    m_placeholder->hide();
    m_placeholder->deleteLater();
    m_placeholder = nullptr;
    m_shown = view;
    view->show();
}

void MainWindowContent::receiveElementInfo(const std::optional<ElementInfo> &info)
{
    if (!m_model.isMainConfigured() || !m_received.changesTo(info))
        return;
    m_model.setElementInfo(info);
}

} // namespace qw
