// What the injection tests share: a fixture field that takes synthetic keys as an editor
// would, the injection run on virtual time, and the description detection hands on.
#pragma once

#include "MonitorFixture.h"
#include "accessibility/AccessibilityError.h"
#include "accessibility/TextInjectionService.h"

#include <QTest>

namespace qw::test {

// What a field's accessible text reads after a paste, given the text and where the pasted part
// ends: a browser's artefacts, or something else changing.
using Reading = std::function<QString(QString value, qsizetype pastedEnd)>;

// When a paste shows in the field's accessible text: at once; on the read of that text after
// the first `afterReads` following the keys; or `after` the keys, with the application's
// text-changed notice where `announced`. What it pastes is the clipboard's text then.
struct Landing {
    int afterReads = 0;
    std::chrono::milliseconds after{0};
    bool announced = false;
};

inline QCoro::Task<> landLater(Sleeper *sleeper, std::chrono::milliseconds after, std::function<void()> land)
{
    const bool slept = co_await sleeper->sleep(after);
    if (slept)
        land();
}

// What a focused field does with synthetic Ctrl+A / Ctrl+V (cut to the field's length limit,
// read through `reading`, shown as `landing` says) and, where `undoes`, Ctrl+Z (takes the last
// paste back), unless told to ignore them. Gives the virtual time the paste showed at.
inline std::shared_ptr<std::optional<std::chrono::milliseconds>> wirePaste(MonitorFixture &f, bool pasteHasEffect,
                                                                           const Reading &reading = {},
                                                                           bool undoes = false, Landing landing = {})
{
    auto selectAll = std::make_shared<bool>(false);
    auto history = std::make_shared<QList<std::pair<QString, AXRange>>>();
    auto landedAt = std::make_shared<std::optional<std::chrono::milliseconds>>();
    const auto paste = [&f, selectAll, history, reading, landedAt] {
        QString value = f.field->textValue();
        AXRange sel{value.size(), 0};
        const AXValue range = f.field->attributes.value(ax::SelectedTextRange);
        if (const AXRange *r = valueAs<AXRange>(range))
            sel = *r;
        // A toolkit's own caret away from its accessible selection: where its paste lands.
        const AXValue caret = f.field->attributes.value(ax::InsertionPoint); // held while read
        if (const qint64 *at = valueAs<qint64>(caret); at && *at != sel.location && *at != sel.location + sel.length)
            sel = {*at, 0};
        history->append({value, sel});
        if (*selectAll)
            sel = {0, value.size()};
        QString pasted = f.fakes.clipboard->text();
        if (f.field->maxLength)
            pasted.truncate(std::max<qsizetype>(0, *f.field->maxLength - (value.size() - sel.length)));
        value.replace(sel.location, sel.length, pasted);
        const qsizetype end = sel.location + pasted.size();
        f.field->text(reading ? reading(value, end) : value, {end, 0});
        *selectAll = false;
        *landedAt = f.sleeper.now();
    };
    auto reads = std::make_shared<int>(-1); // counting from the keys on
    if (landing.afterReads > 0)
        f.field->onRead = [reads, landing, paste](const QString &attribute) {
            if (attribute == ax::Value && *reads >= 0 && (*reads)++ == landing.afterReads) {
                *reads = -1;
                paste();
            }
        };
    f.fakes.keys->onStroke = [&f, selectAll, history, pasteHasEffect, undoes, landing, paste,
                              reads](const FakeKeySynthesizer::Stroke &s) {
        if (!pasteHasEffect)
            return;
        if (s.key == KeySynthesizer::keyA) {
            *selectAll = true;
            return;
        }
        if (s.key == KeySynthesizer::keyZ) {
            if (undoes && !history->isEmpty()) {
                const auto [text, selection] = history->takeLast();
                f.field->text(text, selection);
            }
            return;
        }
        if (landing.afterReads > 0)
            *reads = 0;
        else if (landing.after > std::chrono::milliseconds(0))
            landLater(&f.sleeper, landing.after, [&f, paste, announced = landing.announced] {
                paste();
                if (announced)
                    f.fakes.ax->sendEvent(f.field->pid, AXBackend::Notice::content, true);
            });
        else
            paste();
    };
    return landedAt;
}

// What inject() gives for an InjectionRefused (nothing written), and for an InjectionNotVerified
// (written, but not read back as the suggestion).
constexpr int refused = -3;
constexpr int notVerified = -4;

// Runs the injection on virtual time; gives the error code thrown, -3 for a refusal, -4 for a
// write not verified, or -1; the error's text in *description.
inline int inject(MonitorFixture &f, DefaultTextInjectionService &service, const QString &text,
                  const std::optional<ElementInfo> &info, QString *description = nullptr)
{
    bool done = false;
    int code = -1;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await service.injectText(text, info);
        } catch (const InjectionRefused &e) {
            code = refused;
            if (description)
                *description = e.description();
        } catch (const InjectionNotVerified &e) {
            code = notVerified;
            if (description)
                *description = e.description();
        } catch (const AccessibilityError &e) {
            code = e.code();
            if (description)
                *description = e.description();
        }
        done = true;
    };
    run();
    for (int i = 0; !done && i < 1000; ++i)
        if (!f.sleeper.advanceToNext())
            drainEvents();
    return done ? code : -2;
}

// What detection would have handed on for the fixture's field.
inline ElementInfo infoFor(MonitorFixture &f, const QString &appId, bool selection,
                           const QString &text = QStringLiteral("brave"))
{
    ElementInfo info{text, QStringLiteral("App"), appId, QRectF(0, 0, 10, 10), std::nullopt, selection, 42,
                     {},   std::nullopt};
    info.element = f.fakes.ax->reference(f.field);
    if (selection) {
        // Held while read: the pointer points into this value.
        const AXValue range = f.field->attributes.value(ax::SelectedTextRange);
        if (const AXRange *r = valueAs<AXRange>(range); r && r->length > 0)
            info.selectionRange = *r;
    }
    return info;
}

using Strokes = QList<FakeKeySynthesizer::Stroke>;
const FakeKeySynthesizer::Stroke ctrlA{KeySynthesizer::keyA, KeySynthesizer::commandModifier};
const FakeKeySynthesizer::Stroke ctrlV{KeySynthesizer::keyV, KeySynthesizer::commandModifier};
const FakeKeySynthesizer::Stroke ctrlZ{KeySynthesizer::keyZ, KeySynthesizer::commandModifier};
} // namespace qw::test

Q_DECLARE_METATYPE(qw::test::Strokes)
Q_DECLARE_METATYPE(qw::test::Reading)
Q_DECLARE_METATYPE(qw::test::Landing)
Q_DECLARE_METATYPE(qw::AXRange)
