/*
 * Declares the JSON conversions and the line printer that the probe's output uses.
 */
#pragma once

#include "accessibility/ElementInfo.h"

#include <QJsonObject>
#include <QJsonValue>

namespace qw::probe {

QJsonValue toJson(const std::optional<ElementInfo> &info);
QJsonObject toJson(const ApplicationInfo &info);
void printLine(const QJsonValue &value);

} // namespace qw::probe
