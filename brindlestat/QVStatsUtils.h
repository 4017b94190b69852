#pragma once

// Small stateless helpers of the analytics library: escaping, JSON text, reachability, network
// type names, event id inference and the debug alert.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {
class Reachability;
}

namespace brindlestat {

class QVStatsUtils {
  public:
    // Every character outside ASCII letters, digits and "-", "_", ".", "~" becomes "%XX" per byte of
    // its UTF-8 form (upper-case hexadecimal).
    static std::string encodeToPercentEscapeString(const std::string& text);
    // "+" becomes a space, then every "%" followed by two hexadecimal digits becomes that byte.
    static std::string decodeFromPercentEscapeString(const std::string& text);

    // Reachability as the platform reports it.
    static bool connected();
    static bool connected(const platform::Reachability& reachability);
    static bool WIFIConnected();
    static bool WIFIConnected(const platform::Reachability& reachability);

    // The current local date as "YYYY-MM-dd", with the week-based year (weeks start on Sunday and
    // the week holding 1 January is the first week of the year).
    static std::string getToday();

    // Compact JSON text. Values JSON cannot carry are written in a form it can: NaN and the
    // infinities as null, bytes that are not UTF-8 as U+FFFD.
    static std::string stringify(const nlohmann::json& value);
    // At most `maxBytes` of `text`, cut before a UTF-8 character that would not fit whole.
    static std::string cutAtCharacter(const std::string& text, std::size_t maxBytes);
    // The value of a JSON text; null when the text is not JSON.
    static nlohmann::json parseObject(const std::string& text);

    // "<key>_<value>" for the first of "action", "click", "show", "other", "actionName" present in
    // `map`; "unknown" when none is.
    static std::string extractEventId(const nlohmann::json& map);

    // Shows an alert titled "brindlestat SDK" with one button "OK" through the installed presenter;
    // without one, the message goes to the console.
    static void msgbox(const std::string& message);
    using AlertPresenter =
        std::function<void(const std::string& title, const std::string& message, const std::string& button)>;
    static void setAlertPresenter(AlertPresenter presenter);

    // "no_network", "WIFI", "2G", "3G", "4G" or "unknown".
    static std::string netConnType();
    static std::string netConnType(const platform::Reachability& reachability);

    // The calling thread's call stack as text, one frame a line.
    static std::string callStack();
};

}  // namespace brindlestat
