#pragma once

#include "AtspiHandles.h"
#include "ToolkitQuirks.h"

#include <QPoint>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace qw::atspi {

// Everything known of one application on the bus, kept under its unique bus name (never
// reused while the bus lives). Its events update it as they come; what is read of it once
// (process, toolkit, name, quirks) stays.
struct ApplicationRecord {
    Acc element;    // the application's own object, once looked up
    qint64 pid = 0; // 0 until read
    // Its events (caret, selection, focus, text, defunct) and this layer's writes into it:
    // while the count stands, nothing happened there.
    quint64 notices = 0;
    Acc focused;                           // from focus events, or found by a search
    std::optional<quint64> focusCheckedAt; // `notices` when `focused` was last seen focused
    Acc textSource;                        // the latest caret or selection move's element
    bool focusHeard = false;               // it sent a focus event: its toolkit's focus events reach us
    // Its top level that an activation event (window:activate, or its ACTIVE state set) named
    // last, until one names it inactive; or the one a search found ACTIVE.
    Acc activeFrame;
    bool activationHeard = false; // it sent an activation event: its toolkit's reach us
    // The text element found below `focused` when that is a container, at `notices` == textBelowAt.
    Acc textBelow, textBelowFor;
    std::optional<quint64> textBelowAt;
    bool identified = false; // toolkit and name read
    QString toolkitName, toolkitVersion, name;
    ToolkitQuirks quirks;
    // The root pane above the element last asked about (ToolkitQuirks::rootPaneOffset), and how
    // far its objects are drawn from where they say they are, as measured at `notices` ==
    // rootPaneCheckedAt.
    Acc rootPaneFor, rootPane, rootPaneHolder;
    QPoint rootPaneShift;
    std::optional<quint64> rootPaneCheckedAt;
    // Device pixels per pixel its toolkit reports (2 for GTK with GDK_SCALE=2), once measured.
    std::optional<double> toolkitScale;
    // ToolkitQuirks::boundsKeptOnceAsked: the text element last asked about, and when it began
    // fetching that element's bounds, as its first answer (empty) showed; long past where that
    // answer had them.
    Acc textBoundsFor;
    std::chrono::steady_clock::time_point textBoundsFetchedSince;
};

// The records of the applications, and what an event tells them. Main thread only.
class Applications {
public:
    // The record of the element's application; null once its application is gone.
    ApplicationRecord *recordOf(AtspiAccessible *a);
    quint64 noticesOf(AtspiAccessible *a);
    // The record with its toolkit and name read (once); null as recordOf.
    ApplicationRecord *identified(AtspiAccessible *a);
    ToolkitQuirks quirksOf(AtspiAccessible *a);
    // The process of the element's application; 0 when it cannot be read.
    qint64 pidOf(AtspiAccessible *a);
    // The application object of a process, looked up on the desktop once.
    Acc application(qint64 pid);

    // Runs inside libatspi's dispatch, possibly while a call of ours waits for its reply: makes
    // no D-Bus call.
    void noteEvent(const AtspiEvent &event);
    // A write of ours into the element: its selection may move before its events come.
    void noteWrite(AtspiAccessible *a);
    // An element found stale: no record keeps it as its application's object.
    void forget(AtspiAccessible *a);
    // The process of the application that last took the focus, while it holds it, else of the
    // first with an active window (asked of each, ours never); 0: none.
    qint64 focusedApplicationPid();
    // The process of the application whose top level is ACTIVE: the one its activation events
    // named last, while no event says it went inactive (asked again on each call where its
    // toolkit sent none), else the first one found with an active top level (ours never asked);
    // 0: none.
    qint64 activeApplicationPid();
    // Whether the event tells of a top level becoming active or inactive.
    static bool isActivation(const AtspiEvent &event);

private:
    // The first application's top level found ACTIVE, asked of each (ours never); its record in
    // *record.
    Acc searchActiveFrame(ApplicationRecord **record);

    std::map<std::string, ApplicationRecord> m_records;
    std::string m_focusHolder;  // the bus of the application that last took the focus
    std::string m_activeHolder; // the bus of the application whose top level was activated last
};

} // namespace qw::atspi
