#pragma once

// Conversions between the screen model's JSON and the values QML reads and sends back.

#include <QVariant>
#include <nlohmann/json.hpp>

namespace platform::qt {

// Objects become QVariantMap, arrays QVariantList, null a QML null.
QVariant toVariant(const nlohmann::json& value);

// The inverse, for values coming from QML (QJSValue included). JavaScript numbers that hold a whole
// value become JSON integers (unsigned when not negative), so a tapped index reads as an index.
nlohmann::json fromVariant(const QVariant& value);

}  // namespace platform::qt
