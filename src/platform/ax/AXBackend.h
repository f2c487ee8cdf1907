#pragma once

#include "AXTypes.h"
#include "ToolkitQuirks.h"

#include <functional>
#include <map>
#include <optional>

namespace qw {

// The element operations of the accessibility layer. Reads give a status and, on success, a
// value; they never throw. Writes give a status. Main thread only.
class AXBackend {
public:
    virtual ~AXBackend() = default;

    // The element of the application with this process id; null when the layer knows no such
    // application.
    virtual AXElement createApplication(qint64 pid) = 0;
    virtual AXError getPid(const AXElement &element, qint64 *pid) = 0;
    virtual AXError copyAttributeValue(const AXElement &element, const QString &attribute, AXValue *value) = 0;
    virtual AXError copyParameterizedAttributeValue(const AXElement &element, const QString &attribute,
                                                    const AXValue &parameter, AXValue *value) = 0;
    virtual AXError setAttributeValue(const AXElement &element, const QString &attribute, const AXValue &value) = 0;
    virtual AXError isAttributeSettable(const AXElement &element, const QString &attribute, bool *settable) = 0;
    // Whether two references name the same element (references differ per query). Without
    // a way to tell: only the very same reference.
    virtual bool isSameElement(const AXElement &a, const AXElement &b) { return a && a == b; }
    // Counts the text changes the backend was told of, so a caller can tell that a selection
    // at the same place may now hold other text. Without such notices: bumped on every write.
    virtual quint64 textChangeSerial() const { return m_textChanges; }
    // Counts the notices of the element's application that may come with a move of its
    // selection or caret (its events), and this backend's writes: while it stands still, so
    // do they. Unset when the backend hears no such notices.
    virtual std::optional<quint64> selectionNoticeSerial(const AXElement &) { return std::nullopt; }
    // How the element's application departs from the interfaces, resolved once per application.
    virtual ToolkitQuirks toolkitQuirks(const AXElement &) { return {}; }
    // Whether text changes and caret moves are listened to: they matter only while a selection
    // is held (a change under it); a new selection comes with its own event. While they are
    // not, applications send none of them (typing costs nothing here).
    virtual void setTextEventsWanted(bool) {}
    // Whether caret moves are listened to with no selection held: for an application in front
    // whose selections are announced by caret moves alone (its quirks say so). Text changes
    // stay unheard meanwhile.
    virtual void setCaretEventsWanted(bool) {}
    // The process of the application whose element last took the focus and holds it still, as
    // its events told, else of the one whose window says it is active; 0 when none is known.
    // Known also of applications the window system does not list (native Wayland clients).
    virtual qint64 focusedApplicationPid() { return 0; }
    // The process of the application whose top-level window is ACTIVE, as its activation events
    // told (or, where none was heard, as the top levels say when asked); 0 when none is known.
    // Known also of native Wayland clients, which the window system does not list.
    virtual qint64 activeApplicationPid() { return 0; }

    // What an application announced: its focus moved, or its caret, selection or text did, or
    // one of its top levels became active or inactive.
    enum class Notice { focus, content, activation };
    // `pid` is 0 where the layer does not know the application's process yet. A listener runs
    // on the main thread, possibly inside a call of this layer that waits for its reply: it
    // makes no call into the layer, it only schedules work.
    using NoticeListener = std::function<void(qint64 pid, Notice notice)>;
    int addNoticeListener(NoticeListener listener);
    void removeNoticeListener(int id);
    // Tells the listeners; the backend calls it for each event it hears (tests for the fake).
    void announce(qint64 pid, Notice notice);

protected:
    quint64 m_textChanges = 0;

private:
    std::map<int, NoticeListener> m_noticeListeners;
    int m_nextNoticeListener = 1;
};

// Dispatch through the element's own backend; a null element gives illegalArgument.
namespace ax {
AXError getPid(const AXElement &element, qint64 *pid);
AXError copyAttribute(const AXElement &element, const QString &attribute, AXValue *value);
AXError copyParameterizedAttribute(const AXElement &element, const QString &attribute, const AXValue &parameter,
                                   AXValue *value);
AXError setAttribute(const AXElement &element, const QString &attribute, const AXValue &value);
bool isSameElement(const AXElement &a, const AXElement &b);
quint64 textChangeSerial(const AXElement &element);
std::optional<quint64> selectionNoticeSerial(const AXElement &element);
ToolkitQuirks toolkitQuirks(const AXElement &element);
} // namespace ax

} // namespace qw
