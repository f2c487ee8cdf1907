#pragma once

#include <QLoggingCategory>
#include "qw/BuildSettings.h"

// Categories are "<application id>.<component>"; debug is off unless QT_LOGGING_RULES enables it.
#define QW_LOGGING_CATEGORY(var, component) Q_LOGGING_CATEGORY(var, QW_SETTING_BUNDLE_ID "." component, QtInfoMsg)
