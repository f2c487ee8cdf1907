/*
 * Converts event parameters between QVariant, JSON and a value that holds exactly one of text,
 * integer, floating number or boolean. The kind is the variant's index, so the order of the
 * alternatives must match the Kind enumeration.
 */
#include "EventParameterValue.h"

#include <cmath>

namespace qw {

EventParameterValue EventParameterValue::fromValue(const QVariant &value)
{
    // The stored type decides, not what QVariant could convert to: a boolean would convert to a
    // number as well. Unlisted types go as text, which is empty when they have no text form.
    switch (value.typeId()) {
    case QMetaType::QString: return fromString(value.toString());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::Long: return fromInt(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return fromDouble(value.toDouble());
    case QMetaType::Bool: return fromBool(value.toBool());
    default: return fromString(value.toString());
    }
}

EventParameterValue EventParameterValue::fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return fromString(value.toString());
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // JSON has a single number type, but Qt's variant keeps whole numbers apart: 5 comes back
        // as LongLong, 2.5 as Double.
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return fromInt(v.toLongLong());
        return fromDouble(d);
    }
    case QJsonValue::Bool: return fromBool(value.toBool());
    default: return fromString(QString());
    }
}

QJsonValue EventParameterValue::toJson() const
{
    return std::visit([](const auto &v) { return QJsonValue(v); }, m_value);
}

bool EventParameterValue::isEncodable() const
{
    // Null for the other three kinds, which can be encoded whatever their value.
    if (const double *d = std::get_if<double>(&m_value))
        return std::isfinite(*d);
    return true;
}

bool EventParameterValue::operator==(const EventParameterValue &other) const
{
    // Different kinds never compare equal; NaN never equals itself.
    return m_value.index() == other.m_value.index() && m_value == other.m_value;
}

} // namespace qw
