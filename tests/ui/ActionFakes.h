#pragma once

// The services the action menu calls, in memory on virtual time (tests/support), and a recorder
// of the analytics events it tracks.
#include "analytics/Analytics.h"
#include "support/FakeInjection.h"
#include "support/FakePreferences.h"
#include "support/FakeProfiles.h"
#include "support/FakeSleeper.h"
#include "support/FakeSuggestions.h"

#include <QStringList>

namespace qw::test {

// Every tracked event's name, in order, while alive.
class EventRecorder {
public:
    EventRecorder()
    {
        Analytics::setHandler([this](const AnalyticsEvent &e) {
            names << e.name();
            payloads << e.payload();
        });
    }
    ~EventRecorder() { Analytics::setHandler({}); }
    QStringList names;
    QList<QVariantMap> payloads;
    QVariantMap payloadOf(const QString &name) const
    {
        const int i = names.lastIndexOf(name);
        return i < 0 ? QVariantMap() : payloads.at(i);
    }
};

} // namespace qw::test
