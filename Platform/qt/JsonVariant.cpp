/*
 * Converts between nlohmann JSON values and QVariant in both directions, recursing through arrays
 * and objects. toVariant maps each JSON type to one variant type. fromVariant sorts values by
 * their type id, unwraps QJSValue, and turns whole floating-point numbers into JSON integers
 * through fromNumber.
 */
#include "Platform/qt/JsonVariant.h"

#include <cmath>

#include <QJSValue>
#include <QVariantList>
#include <QVariantMap>

namespace platform::qt {

QVariant toVariant(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
            // A variant holding nullptr, which QML reads as null rather than undefined.
            return QVariant::fromValue(nullptr);
        case Type::boolean:
            return value.get<bool>();
        case Type::number_integer:
            return QVariant::fromValue(value.get<qint64>());
        case Type::number_unsigned:
            return QVariant::fromValue(value.get<quint64>());
        case Type::number_float:
            return value.get<double>();
        case Type::string:
            return QString::fromStdString(value.get_ref<const std::string&>());
        case Type::array: {
            QVariantList list;
            list.reserve(static_cast<qsizetype>(value.size()));
            for (const auto& item : value) {
                list.push_back(toVariant(item));
            }
            return list;
        }
        case Type::object: {
            QVariantMap map;
            for (const auto& [key, item] : value.items()) {
                map.insert(QString::fromStdString(key), toVariant(item));
            }
            return map;
        }
        // Binary and discarded values fall through to an invalid QVariant.
        case Type::binary:
        case Type::discarded:
            break;
    }
    return {};
}

namespace {

nlohmann::json fromNumber(double number) {
    // 2^53: beyond it a double no longer holds every whole number.
    constexpr double kExact = 9007199254740992.0;
    // Example: 3.0 gives unsigned 3 and -2.0 gives signed -2. 2.5, 1e20 (beyond 2^53), NaN and the
    // infinities stay doubles.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= kExact) {
        if (number >= 0) {
            return static_cast<std::uint64_t>(number);
        }
        return static_cast<std::int64_t>(number);
    }
    return number;
}

}  // namespace

nlohmann::json fromVariant(const QVariant& value) {
    // Invalid and null variants both become JSON null before the type switch.
    if (!value.isValid() || value.isNull()) {
        return nullptr;
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
            // Non-negative signed values become unsigned, as in fromNumber, so 4 from an int and
            // 4.0 from a double end up as the same JSON type.
            if (const auto n = value.toLongLong(); n < 0) {
                return static_cast<std::int64_t>(n);
            } else {
                return static_cast<std::uint64_t>(n);
            }
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
            return static_cast<std::uint64_t>(value.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return fromNumber(value.toDouble());
        case QMetaType::QString:
            return value.toString().toStdString();
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            auto array = nlohmann::json::array();
            // A string list arrives here as a list of string variants, each converted on its own.
            for (const auto& item : value.toList()) {
                array.push_back(fromVariant(item));
            }
            return array;
        }
        case QMetaType::QVariantMap: {
            auto object = nlohmann::json::object();
            const auto map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                object[it.key().toStdString()] = fromVariant(it.value());
            }
            return object;
        }
        default:
            break;
    }
    // A QJSValue from QML lands here. Undefined and null become JSON null; anything else is
    // converted to a plain variant and run through again.
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        const auto js = value.value<QJSValue>();
        if (js.isUndefined() || js.isNull()) {
            return nullptr;
        }
        return fromVariant(js.toVariant());
    }
    // Any other type that converts to text becomes a string; everything else becomes null.
    if (value.canConvert<QString>()) {
        return value.toString().toStdString();
    }
    return nullptr;
}

}  // namespace platform::qt
