#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace qw::gallery {

// One state of one view: builds the widget as it looks in that state. The widget is shown
// offscreen, given `settle` milliseconds of event loop (async loads, animations), and grabbed.
struct State {
    QString name;
    std::function<std::unique_ptr<QWidget>()> make;
    int settleMs = 50;
    // The size of the live window that shows this state, read from the built widget once it
    // has settled; none: the size the widget asked for (its own, else what it needs). The
    // picture is taken at that size and the size is listed beside it (sizes.tsv).
    std::function<QSize(const QWidget &made)> liveSize = {};
};

struct Page {
    QString name;
    QList<State> states;
};

// Pages register themselves from their own file in pages/ with a static Registration.
QList<Page> &pages();

struct Registration {
    Registration(QString page, QList<State> states) { pages().append({std::move(page), std::move(states)}); }
};

} // namespace qw::gallery
