/*
 * Turns lookup results into JSON and writes each value as one line on stdout. A missing value
 * becomes null while its key stays, so a reader finds the same keys in each object. The toJson
 * overloads only build values; printLine alone does output.
 */
#include "ProbeJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace qw::probe {

QJsonValue toJson(const std::optional<ElementInfo> &info)
{
    if (!info)
        return QJsonValue::Null;
    // The identifier goes out as a decimal string, because a reader that holds JSON numbers as
    // doubles would round integers above 2^53.
    return QJsonObject{
        {QStringLiteral("text"), info->text},
        {QStringLiteral("applicationName"), info->applicationName},
        {QStringLiteral("applicationBundleId"), info->applicationId},
        {QStringLiteral("frame"), QJsonObject{{QStringLiteral("x"), info->frame.x()},
                                              {QStringLiteral("y"), info->frame.y()},
                                              {QStringLiteral("width"), info->frame.width()},
                                              {QStringLiteral("height"), info->frame.height()}}},
        {QStringLiteral("elementIdentifier"), info->elementIdentifier
                                                  ? QJsonValue(QString::number(info->elementIdentifier->pointerValue))
                                                  : QJsonValue::Null},
        {QStringLiteral("isSelectedText"), info->isSelectedText},
    };
}

QJsonObject toJson(const ApplicationInfo &info)
{
    return QJsonObject{{QStringLiteral("name"), info.name},
                       {QStringLiteral("bundleId"), info.appId ? QJsonValue(*info.appId) : QJsonValue::Null}};
}

void printLine(const QJsonValue &value)
{
    // QJsonDocument takes only an object or array at its top, so another value is wrapped: the
    // string "a" prints as ["a"], while null prints bare.
    QByteArray line;
    if (value.isObject())
        line = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        line = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        line = value.isNull() ? QByteArray("null") : QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Piped stdout is block-buffered; without the flush a reader would get lines late.
    std::fflush(stdout);
}

} // namespace qw::probe
