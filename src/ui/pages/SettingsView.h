#pragma once

#include <QWidget>

namespace qw {

struct ViewEnvironment;

// The settings page: the suggestion-type list and nothing of its own. Built anew each time
// the page is shown, so the list inside starts afresh.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(const ViewEnvironment &env, QWidget *parent = nullptr);
    QWidget *list() const { return m_list; }

private:
    QWidget *m_list = nullptr;
};

} // namespace qw
