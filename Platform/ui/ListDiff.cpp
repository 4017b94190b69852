/*
 * Diffs keyed rows. Keys are read from the JSON rows without copying texts, and occurrences are
 * numbered so duplicate keys pair up in order. `diffKeys` then replays the change on a working
 * copy of the old keys: removes from the back, then inserts and moves from the front, then runs of
 * changed rows. Each edit is recorded against the list exactly as earlier edits left it. `rowKeys`
 * turns the numbered keys into unique strings instead.
 */
#include "Platform/ui/ListDiff.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace platform::ui {

std::size_t RowKeyHash::operator()(const RowKey& key) const noexcept {
    // Mixes the kind and the occurrence into the value's hash, so the text "1", the number 1 and a
    // second occurrence of a key hash differently.
    std::size_t h = key.kind == RowKey::Kind::Text ? std::hash<std::string_view>()(*key.text)
                                                   : std::hash<std::uint64_t>()(key.number);
    h ^= static_cast<std::size_t>(key.kind) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= static_cast<std::size_t>(key.occurrence) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// Any row that is not an object, lacks the field, or keys by float, boolean or null makes the
// whole list unusable.
std::optional<std::vector<RowKey>> rowKeyNames(const nlohmann::json& rows, const std::string& keyField) {
    if (!rows.is_array()) {
        return std::nullopt;
    }
    std::vector<RowKey> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows) {
        if (!row.is_object()) {
            return std::nullopt;
        }
        const auto it = row.find(keyField);
        if (it == row.end()) {
            return std::nullopt;
        }
        RowKey key;
        if (it->is_string()) {
            // Points into `rows`, so `rows` must outlive the keys.
            key.text = it->get_ptr<const std::string*>();
        } else if (it->is_number_unsigned()) {
            key.kind = RowKey::Kind::NonNegative;
            key.number = it->get<std::uint64_t>();
        } else if (it->is_number_integer()) {
            // The JSON text keeps "1" and 1 apart, and 5 is 5 however it was stored.
            const auto value = it->get<std::int64_t>();
            key.kind = value < 0 ? RowKey::Kind::Negative : RowKey::Kind::NonNegative;
            // A negative number keeps its bit pattern, and its kind tells it apart: -1 is stored
            // as 18446744073709551615 with kind `Negative`, which differs from that unsigned
            // value.
            key.number = static_cast<std::uint64_t>(value);
        } else {
            return std::nullopt;
        }
        keys.push_back(key);
    }
    return keys;
}

void numberOccurrences(std::vector<RowKey>& keys) {
    std::unordered_map<RowKey, std::uint32_t, RowKeyHash> seen;
    seen.reserve(keys.size());
    for (auto& key : keys) {
        // Resetting to 1 first matters because the map's keys all have occurrence 1, and equality
        // includes occurrence. Example: a, b, a numbers as 1, 1, 2.
        key.occurrence = 1;
        key.occurrence = ++seen[key];
    }
}

std::optional<std::vector<std::string>> rowKeys(const nlohmann::json& rows, const std::string& keyField) {
    auto keys = rowKeyNames(rows, keyField);
    if (!keys) {
        return std::nullopt;
    }
    numberOccurrences(*keys);
    std::vector<std::string> texts;
    texts.reserve(keys->size());
    for (const auto& key : *keys) {
        // Texts are dumped as quoted JSON strings and numbers are written bare, so "1" and 1 stay
        // distinct as strings.
        std::string text = key.kind == RowKey::Kind::Text ? nlohmann::json(*key.text).dump()
                           : key.kind == RowKey::Kind::Negative
                               ? std::to_string(static_cast<std::int64_t>(key.number))
                               : std::to_string(key.number);
        // Example: the second "a" becomes `"a"#2`.
        if (key.occurrence > 1) {
            text += '#';
            text += std::to_string(key.occurrence);
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<ListEdit> diffKeys(const std::vector<RowKey>& oldKeys, const std::vector<RowKey>& newKeys,
                               const std::function<bool(std::size_t, std::size_t)>& rowChanged) {
    std::vector<ListEdit> edits;
    // The usual change: the same rows in the same order, some of them changed. Nothing to look up.
    if (oldKeys == newKeys) {
        for (std::size_t i = 0; i < newKeys.size();) {
            if (!rowChanged(i, i)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < newKeys.size() && rowChanged(end, end)) {
                ++end;
            }
            edits.push_back({ListEdit::Kind::Change, i, end - i, 0});
            i = end;
        }
        return edits;
    }

    std::unordered_map<RowKey, std::size_t, RowKeyHash> oldIndex;
    oldIndex.reserve(oldKeys.size());
    for (std::size_t i = 0; i < oldKeys.size(); ++i) {
        // After numbering, every key is unique, so no `emplace` is ever refused.
        oldIndex.emplace(oldKeys[i], i);
    }
    const std::unordered_set<RowKey, RowKeyHash> newSet(newKeys.begin(), newKeys.end());

    // Removes, from the back so earlier indices stay put.
    std::vector<RowKey> current = oldKeys;
    // Example: old [a,b,c,d] becoming new [a,d]. `d` is kept, then `c` and `b` form one run,
    // giving Remove{1,2}.
    for (std::size_t end = current.size(); end > 0;) {
        if (newSet.contains(current[end - 1])) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > 0 && !newSet.contains(current[first - 1])) {
            --first;
        }
        edits.push_back({ListEdit::Kind::Remove, first, end - first, 0});
        current.erase(current.begin() + static_cast<std::ptrdiff_t>(first),
                      current.begin() + static_cast<std::ptrdiff_t>(end));
        end = first;
    }

    // Moves and inserts, from the front: after step i the first i + 1 rows are the new list's.
    const auto& target = newKeys;
    for (std::size_t i = 0; i < target.size();) {
        // After the removes, `current` holds only keys that appear in the new list.
        if (i < current.size() && current[i] == target[i]) {
            ++i;
            continue;
        }
        // Keys absent from the old list are inserted as one run, taken straight from the target.
        if (!oldIndex.contains(target[i])) {
            std::size_t end = i + 1;
            while (end < target.size() && !oldIndex.contains(target[end])) {
                ++end;
            }
            edits.push_back({ListEdit::Kind::Insert, i, end - i, 0});
            current.insert(current.begin() + static_cast<std::ptrdiff_t>(i),
                           target.begin() + static_cast<std::ptrdiff_t>(i),
                           target.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
            continue;
        }
        // The key survived the removes and the first `i` rows already match, so it must lie after
        // `i`.
        const auto from = static_cast<std::size_t>(
            std::find(current.begin() + static_cast<std::ptrdiff_t>(i + 1), current.end(), target[i]) -
            current.begin());
        // Example: current [b,a] with target [a,b] records Move{1,1,0}, after which current is
        // [a,b].
        edits.push_back({ListEdit::Kind::Move, from, 1, i});
        std::rotate(current.begin() + static_cast<std::ptrdiff_t>(i),
                    current.begin() + static_cast<std::ptrdiff_t>(from),
                    current.begin() + static_cast<std::ptrdiff_t>(from + 1));
        ++i;
    }

    // Rows kept whose content changed, as runs.
    const auto changedAt = [&](std::size_t i) {
        // Inserted rows have no old index and never count as changed. A kept row is compared with
        // its old position.
        const auto old = oldIndex.find(target[i]);
        return old != oldIndex.end() && rowChanged(old->second, i);
    };
    for (std::size_t i = 0; i < target.size();) {
        if (!changedAt(i)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < target.size() && changedAt(end)) {
            ++end;
        }
        edits.push_back({ListEdit::Kind::Change, i, end - i, 0});
        i = end;
    }
    return edits;
}

ListDiff diffKeyedRows(const nlohmann::json& oldRows, const nlohmann::json& newRows,
                       const std::string& keyField) {
    ListDiff diff;
    auto oldKeys = rowKeyNames(oldRows, keyField);
    auto newKeys = rowKeyNames(newRows, keyField);
    if (!oldKeys || !newKeys) {
        // An unusable list on either side yields no edits, only a reset.
        diff.reset = true;
        return diff;
    }
    numberOccurrences(*oldKeys);
    numberOccurrences(*newKeys);
    diff.edits =
        diffKeys(*oldKeys, *newKeys, [&](std::size_t o, std::size_t n) { return oldRows[o] != newRows[n]; });
    return diff;
}

}  // namespace platform::ui
