#pragma once

// Lists in a screen's view state whose rows carry a stable key, and the edits that turn one
// version of such a list into the next: the front end applies them to its list models so a view
// keeps its rows, scroll position and running animations when one row changes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::ui {

// A list in a view state: `path` is a JSON pointer into the state ("/items", "/tagBar/cells"),
// `keyField` the member of each row that names it for the life of the row (a template id, a task
// id). A key is a text or a whole number.
struct KeyedList {
    std::string path;
    std::string keyField;
    bool operator==(const KeyedList&) const = default;
};

// One step of a list diff. Each step's indices refer to the list as the steps before it left it,
// so the steps apply one after another. Removes come first (from the back), then moves and
// inserts from the front (`Move` takes row `first` to index `to`, always towards the front, and
// `Insert` takes the new list's rows [first, first + count)), then the rows whose content changed
// (indices in the new list).
struct ListEdit {
    enum class Kind { Remove, Insert, Move, Change };
    Kind kind;
    std::size_t first = 0;
    std::size_t count = 1;
    std::size_t to = 0;
    bool operator==(const ListEdit&) const = default;
};

struct ListDiff {
    // True when either list has a row without a usable key (or is no list): the front end
    // replaces every row.
    bool reset = false;
    std::vector<ListEdit> edits;
};

// A row's key as it is compared: a text (viewed in the row, which must outlive the key) or a whole
// number, and which occurrence of that key it is among the rows before it (1 for the first). "1" and
// 1 are different keys; no text is built to compare or hash one.
struct RowKey {
    enum class Kind : std::uint8_t { Text, NonNegative, Negative };
    Kind kind = Kind::Text;
    std::uint32_t occurrence = 1;
    std::uint64_t number = 0;
    const std::string* text = nullptr;

    // The same key, whatever the occurrence.
    bool sameName(const RowKey& other) const {
        return kind == other.kind && (kind == Kind::Text ? *text == *other.text : number == other.number);
    }
    bool operator==(const RowKey& other) const { return occurrence == other.occurrence && sameName(other); }
};

struct RowKeyHash {
    std::size_t operator()(const RowKey& key) const noexcept;
};

// The keys of `rows`, without their occurrences (each 1). Empty when `rows` is not a list or a row has
// no usable key. The keys view texts in `rows`.
std::optional<std::vector<RowKey>> rowKeyNames(const nlohmann::json& rows, const std::string& keyField);

// Numbers each key's second and later occurrences (see RowKey::occurrence), so duplicates pair up with
// the old list's in order.
void numberOccurrences(std::vector<RowKey>& keys);

// The keys of `rows`, made unique as text: a key's second and later occurrences are told apart by
// their order among rows of the same key ("a", "a" #2, ...). Empty when `rows` is not a list or a row
// has no usable key.
std::optional<std::vector<std::string>> rowKeys(const nlohmann::json& rows, const std::string& keyField);

// The edits from the rows keyed `oldKeys` to the rows keyed `newKeys` (both numbered, see
// numberOccurrences). `rowChanged(oldIndex, newIndex)` tells whether a kept row's content differs.
// Linear in the rows for inserts, removes, appended pages and changed rows; a move searches forward
// from its target.
std::vector<ListEdit> diffKeys(const std::vector<RowKey>& oldKeys, const std::vector<RowKey>& newKeys,
                               const std::function<bool(std::size_t, std::size_t)>& rowChanged);

// The edits from `oldRows` to `newRows`.
ListDiff diffKeyedRows(const nlohmann::json& oldRows, const nlohmann::json& newRows,
                       const std::string& keyField);

}  // namespace platform::ui
