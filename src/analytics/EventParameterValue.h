#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <variant>

namespace qw {

// A JSON scalar of four kinds carrying event parameters on the GA4 and PostHog wires.
class EventParameterValue {
public:
    enum class Kind { string, integer, floating, boolean };

    static EventParameterValue fromString(QString v) { return EventParameterValue(std::move(v)); }
    static EventParameterValue fromInt(qint64 v) { return EventParameterValue(v); }
    static EventParameterValue fromDouble(double v) { return EventParameterValue(v); }
    static EventParameterValue fromBool(bool v) { return EventParameterValue(v); }

    // Classifies one parameter value: text, integer, floating, boolean, else its text.
    static EventParameterValue fromValue(const QVariant &value);
    // Reads a single JSON scalar; null, arrays and objects give an empty text.
    static EventParameterValue fromJson(const QJsonValue &value);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    QJsonValue toJson() const;
    // False for a floating value that JSON cannot represent (NaN, infinities).
    bool isEncodable() const;

    bool operator==(const EventParameterValue &other) const;

private:
    explicit EventParameterValue(QString v) : m_value(std::move(v)) {}
    explicit EventParameterValue(qint64 v) : m_value(v) {}
    explicit EventParameterValue(double v) : m_value(v) {}
    explicit EventParameterValue(bool v) : m_value(v) {}
    std::variant<QString, qint64, double, bool> m_value;
};

} // namespace qw
