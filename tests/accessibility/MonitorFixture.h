#pragma once

#include "accessibility/AccessibilityManager.h"
#include "analytics/Analytics.h"
#include "platform/fake/FakePlatform.h"
#include "support/FakeSleeper.h"

#include <QStringList>
#include <memory>

namespace qw::test {

// Fakes, virtual time and an analytics recorder for monitor and injection tests. The tree has
// one editor application (pid 42, "Mousepad") in front with a text area holding a selection.
struct MonitorFixture {
    FakePlatform fakes;
    FakeSleeper sleeper;
    AXElementRegistry registry;
    QStringList events; // "name" or "name application=… text_length=…"
    FakeAXBackend::NodePtr app, window, field;

    MonitorFixture()
    {
        drainEvents(); // nothing of an earlier case reaches this one's recorder
        fakes.install(&sleeper);
        Analytics::setHandler([this](const AnalyticsEvent &e) {
            QString line = e.name();
            for (auto it = e.payload().cbegin(); it != e.payload().cend(); ++it)
                line += QStringLiteral(" %1=%2").arg(it.key(), it.value().toString());
            events.append(line);
        });
        fakes.workspace->apps = {{42, QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad")}};
        fakes.workspace->activeIndex = 0;
        app = fakes.ax->addApplication(42, QStringLiteral("mousepad"));
        window = app->add(QStringLiteral("window"), ax::RoleWindow);
        window->frame(QRectF(0, 0, 800, 600));
        field = window->add(QStringLiteral("field"), ax::RoleTextArea);
        field->frame(QRectF(10, 10, 700, 500)).text(QStringLiteral("hello brave world"), {6, 5});
        field->selectionBounds(QRectF(100, 200, 50, 20));
        app->link(ax::FocusedUIElement, field);
        app->link(ax::FocusedWindow, window);
    }
    ~MonitorFixture()
    {
        drainEvents();
        Analytics::setHandler({});
    }

    std::unique_ptr<AccessibilityManagerImpl> makeManager()
    {
        return std::make_unique<AccessibilityManagerImpl>(fakes.platform(&sleeper), AccessibilityMonitorIntervals(),
                                                          &registry);
    }
    QStringList takeEvents()
    {
        drainEvents();
        return std::exchange(events, {});
    }
};

// The monitor over the fixture's editor, which announces its selection moves, after its first
// pass over `selection` in the field.
inline std::unique_ptr<AccessibilityManagerImpl> announcingMonitor(MonitorFixture &f, const QString &text,
                                                                   AXRange selection)
{
    f.fakes.trust->trusted = true;
    f.fakes.ax->selectionNotices = 0;
    f.field->text(text, selection);
    auto m = f.makeManager();
    m->enableMonitoring();
    drainEvents();
    return m;
}

// One lookup of the focused element per examining pass.
inline int passes(const MonitorFixture &f)
{
    return int(f.fakes.ax->calls.filter(QStringLiteral("copy mousepad AXFocusedUIElement")).size());
}

} // namespace qw::test
