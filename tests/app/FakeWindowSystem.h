/*
 * Stands in for a desktop's windows and screens, so a test can check which window operations were
 * asked for and in what order. FakeWindowSystem owns the windows; each window keeps a reference
 * back to it and reports its changes through note(), which appends one line to the journal.
 * Setters also store the new value in the window, so a test can read either the end state or the
 * sequence. Plain queries such as frame() or screens() leave no entry.
 */
#pragma once

#include "app/WindowSystem.h"
#include "core/Async.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace qw::test {

// Windows and screens in memory; every call is written to a journal with the sleeper's time.
class FakeWindowSystem;

class FakeWindow final : public ShellWindow {
public:
    FakeWindow(FakeWindowSystem &system, QString id) : m_system(system), m_id(std::move(id)) {}
    QString identifier() const override { return m_id; }
    QRectF frame() const override { return m_frame; }
    void setFrame(const QRectF &frame, bool display) override;
    qreal alpha() const override { return m_alpha; }
    void setAlpha(qreal alpha) override;
    void raiseWithoutActivating() override;
    void applyMainStyle() override;
    void applyFloatingStyle(bool ignoresMouseEvents) override;
    bool hasDelegate() const override { return m_delegate; }
    void attachDelegate() override;

    QRectF m_frame{0, 0, 50, 50};
    qreal m_alpha = 1;
    bool m_delegate = false;
    bool m_floating = false;
    bool m_ignoresMouse = false;
    int m_frontCount = 0;

private:
    FakeWindowSystem &m_system;
    QString m_id;
};

class FakeWindowSystem final : public WindowSystem {
public:
    explicit FakeWindowSystem(const Sleeper *clock = nullptr) : m_clock(clock) {}

    QList<ShellWindow *> windows() const override
    {
        QList<ShellWindow *> out;
        for (const auto &w : m_windows)
            out.append(w.get());
        return out;
    }
    void openWindow(const QString &identifier) override
    {
        // Noted before the check, so a request for a window that already exists is still
        // journalled though no second window is made. With createOnOpen false, nothing appears
        // until the test calls add().
        note(QStringLiteral("open %1").arg(identifier));
        if (!createOnOpen || window(identifier))
            return;
        add(identifier);
    }
    QList<ScreenInfo> screens() const override { return m_screens; }
    std::optional<ScreenInfo> mainScreen() const override
    {
        if (m_screens.isEmpty())
            return std::nullopt;
        return m_screens.first();
    }
    void setLightAppearance() override { note(QStringLiteral("light")); }

    FakeWindow *add(const QString &identifier)
    {
        // Held through unique_ptr, so the returned pointer stays valid while the vector grows.
        // Duplicate identifiers are not refused here; window() then finds the one added first.
        m_windows.push_back(std::make_unique<FakeWindow>(*this, identifier));
        return m_windows.back().get();
    }
    FakeWindow *window(const QString &identifier) const
    {
        for (const auto &w : m_windows)
            if (w->identifier() == identifier)
                return w.get();
        return nullptr;
    }
    void note(const QString &what)
    {
        // With a clock, raising a window "main" at count 200 gives "200 front main"; with a null
        // clock the line is just "front main".
        journal << (m_clock ? QStringLiteral("%1 %2").arg(m_clock->now().count()).arg(what) : what);
    }

    bool createOnOpen = true;
    QList<ScreenInfo> m_screens;
    QStringList journal;

private:
    const Sleeper *m_clock;
    std::vector<std::unique_ptr<FakeWindow>> m_windows;
};

inline QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline void FakeWindow::setFrame(const QRectF &frame, bool display)
{
    m_frame = frame;
    // A 50 by 50 frame at 0,0 set on "main" without display reads "frame main 0,0 50x50
    // nodisplay".
    m_system.note(
        QStringLiteral("frame %1 %2%3").arg(m_id, rectText(frame), display ? QString() : QStringLiteral(" nodisplay")));
}
inline void FakeWindow::setAlpha(qreal alpha)
{
    m_alpha = alpha;
    m_system.note(QStringLiteral("alpha %1 %2").arg(m_id).arg(alpha));
}
inline void FakeWindow::raiseWithoutActivating()
{
    ++m_frontCount;
    m_system.note(QStringLiteral("front %1").arg(m_id));
}
// Leaves only a journal line: m_floating and m_ignoresMouse keep what an earlier floating style
// set.
inline void FakeWindow::applyMainStyle() { m_system.note(QStringLiteral("style main %1").arg(m_id)); }
inline void FakeWindow::applyFloatingStyle(bool ignoresMouseEvents)
{
    m_floating = true;
    m_ignoresMouse = ignoresMouseEvents;
    m_system.note(QStringLiteral("style floating %1%2")
                      .arg(m_id, ignoresMouseEvents ? QStringLiteral(" passthrough") : QString()));
}
inline void FakeWindow::attachDelegate()
{
    m_delegate = true;
    m_system.note(QStringLiteral("delegate %1").arg(m_id));
}

} // namespace qw::test
