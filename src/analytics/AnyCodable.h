#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <variant>

namespace qw {

// A JSON scalar of four kinds carrying event parameters on the GA4 and PostHog wires.
class AnyCodable {
public:
    enum class Kind { string, integer, floating, boolean };

    static AnyCodable fromString(QString v) { return AnyCodable(std::move(v)); }
    static AnyCodable fromInt(qint64 v) { return AnyCodable(v); }
    static AnyCodable fromDouble(double v) { return AnyCodable(v); }
    static AnyCodable fromBool(bool v) { return AnyCodable(v); }

    // Classifies one parameter value: text, integer, floating, boolean, else its text.
    static AnyCodable fromValue(const QVariant &value);
    // Reads a single JSON scalar; null, arrays and objects give an empty text.
    static AnyCodable fromJson(const QJsonValue &value);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    QJsonValue toJson() const;
    // False for a floating value that JSON cannot represent (NaN, infinities).
    bool isEncodable() const;

    bool operator==(const AnyCodable &other) const;

private:
    explicit AnyCodable(QString v) : m_value(std::move(v)) {}
    explicit AnyCodable(qint64 v) : m_value(v) {}
    explicit AnyCodable(double v) : m_value(v) {}
    explicit AnyCodable(bool v) : m_value(v) {}
    std::variant<QString, qint64, double, bool> m_value;
};

} // namespace qw
