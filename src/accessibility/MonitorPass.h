#pragma once

#include "AXElementRegistry.h"
#include "ElementInfo.h"
#include "FocusedElementLookup.h"
#include "PassDecision.h"
#include "TextFieldDetector.h"
#include "platform/Platform.h"

#include <QSet>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace qw {

// One pass of the monitor over the focused element of the application in front: the lookup,
// the reads the pass decision asks for, and the memo of what the last pass concluded, which the
// next one stands on. It publishes nothing: each step says what the monitor is to do.
class MonitorPass {
public:
    // The count of notices of an element's application (its own and the window system's):
    // unchanged since a pass, nothing announced moved. Null: none are counted for it.
    using Notices = std::function<std::optional<quint64>(const AXElement &)>;
    // Told the element a pass looks at, before it reads anything there (null: none): the
    // monitor listens to what its toolkit announces there.
    using Looking = std::function<void(const AXElement &)>;

    MonitorPass(Platform &platform, Sleeper *sleeper, AXElementRegistry *registry, PassDecision::Limits limits,
                Notices notices, Looking looking);

    // What one pass knows, step by step.
    struct Run {
        PassDecision pass;
        std::optional<RunningApplication> front; // asked once per pass: the lookup takes it
        std::chrono::milliseconds frontTakenAt{};
        // The notices before the lookup, of the last pass's element's application.
        AXElement known;
        std::optional<quint64> noticesBefore;
    };

    // What the monitor does with a pass's examination of the element found.
    struct Outcome {
        enum class Kind {
            stands,   // what was published, or found unselected, stands
            cleared,  // nothing is published there
            detected, // `info` is published
        };
        Kind kind = Kind::stands;
        ElementInfo info;
        qint64 selectionLength = 0; // the range's length as the pass read it
    };

    // Before the lookup: true when the pass stands on what the last one concluded (nothing
    // more is read). `published`: a selection is published now.
    bool standsBeforeLookup(Run &run, bool published);
    // The notices before the lookup, then its first attempt; null: nothing found (yet).
    AXElement lookUp(Run &run);
    FocusedElementLookup &lookup() { return m_lookup; }
    // The element the lookup found (or none): checked, its selection's offsets and place read,
    // and detected where they are new.
    Outcome examine(Run &run, const AXElement &element, bool published);
    // Nothing of the last pass stands (the field was cleared, monitoring stopped).
    void forget() { m_memo = {}; }

    // What the last pass concluded, for tests: a selection held, an element without one.
    bool holdsSelection() const { return std::holds_alternative<Held>(m_memo); }
    bool holdsUnselected() const { return std::holds_alternative<Unselected>(m_memo); }
    // Passes in a row that stood on the silence since the memo was read.
    int passesSkipped() const;
    // Processes found selecting, or moving their focus, without a notice: examined every pass.
    bool caughtSilent(qint64 pid) const { return m_selectsWithoutNotice.contains(pid); }

    // Where a selection is. An over-long one is not measured: the field's frame stands for it.
    static std::optional<QRectF> selectionPlace(const AXElement &element, const AXRange &range);

private:
    // A selection the last pass found (and published): the same element with the same
    // selection at the same place is not detected again.
    struct Held {
        AXElement element;
        AXRange range;
        std::optional<QRectF> bounds;
        quint64 textChanges = 0;
        std::optional<quint64> notices;
        qint64 frontPid = 0;   // the active application of the pass that read it last
        int passesSkipped = 0; // passes in a row that stood on the silence since
        // It was read where it was published while the events that move it were listened to.
        bool heard = false;
    };
    // The element the last pass found nothing selected in, and its application's notices
    // then: without a notice since, nothing is selected there still.
    struct Unselected {
        AXElement element;
        quint64 notices = 0;
        int passesSkipped = 0;
        qint64 frontPid = 0; // the active application of the pass that found it
    };
    using Memo = std::variant<std::monostate, Unselected, Held>;

    const Unselected *unselected() const { return std::get_if<Unselected>(&m_memo); }
    const Held *held() const { return std::get_if<Held>(&m_memo); }
    PassDecision passBeforeLookup(const std::optional<RunningApplication> &front, bool published) const;
    void passOnElement(PassDecision &pass, const AXElement &element, const std::optional<quint64> &notices,
                       bool published, qint64 *pid) const;
    // The decision at this step; a process it finds silent is examined every pass from then on.
    PassDecision::Read decide(const PassDecision &pass, qint64 pid);
    // The reads after the lookup; the memo the next pass stands on in `next`.
    Outcome read(Run &run, const AXElement &element, bool published, Memo &next);

    Platform &m_platform;
    PassDecision::Limits m_limits;
    Notices m_notices;
    Looking m_looking;
    TextFieldDetector m_textFieldDetector;
    FocusedElementLookup m_lookup;
    Memo m_memo;
    QSet<qint64> m_selectsWithoutNotice;
};

} // namespace qw
