#include "Platform/ui/ListDiff.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace platform::ui {

std::optional<std::vector<std::string>> rowKeys(const nlohmann::json& rows, const std::string& keyField) {
    if (!rows.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    std::unordered_map<std::string, std::size_t> seen;
    for (const auto& row : rows) {
        if (!row.is_object()) {
            return std::nullopt;
        }
        const auto it = row.find(keyField);
        if (it == row.end() || !(it->is_string() || it->is_number_integer())) {
            return std::nullopt;
        }
        // The JSON text keeps "1" and 1 apart.
        auto key = it->dump();
        if (const auto n = ++seen[key]; n > 1) {
            key += '#';
            key += std::to_string(n);
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

ListDiff diffKeyedRows(const nlohmann::json& oldRows, const nlohmann::json& newRows,
                       const std::string& keyField) {
    ListDiff diff;
    const auto oldKeys = rowKeys(oldRows, keyField);
    const auto newKeys = rowKeys(newRows, keyField);
    if (!oldKeys || !newKeys) {
        diff.reset = true;
        return diff;
    }
    std::unordered_map<std::string, std::size_t> oldIndex;
    oldIndex.reserve(oldKeys->size());
    for (std::size_t i = 0; i < oldKeys->size(); ++i) {
        oldIndex.emplace((*oldKeys)[i], i);
    }
    const std::unordered_set<std::string> newSet(newKeys->begin(), newKeys->end());

    // Removes, from the back so earlier indices stay put.
    std::vector<std::string> current = *oldKeys;
    for (std::size_t end = current.size(); end > 0;) {
        if (newSet.contains(current[end - 1])) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > 0 && !newSet.contains(current[first - 1])) {
            --first;
        }
        diff.edits.push_back({ListEdit::Kind::Remove, first, end - first, 0});
        current.erase(current.begin() + static_cast<std::ptrdiff_t>(first),
                      current.begin() + static_cast<std::ptrdiff_t>(end));
        end = first;
    }

    // Moves and inserts, from the front: after step i the first i + 1 rows are the new list's.
    const auto& target = *newKeys;
    for (std::size_t i = 0; i < target.size();) {
        if (i < current.size() && current[i] == target[i]) {
            ++i;
            continue;
        }
        if (!oldIndex.contains(target[i])) {
            std::size_t end = i + 1;
            while (end < target.size() && !oldIndex.contains(target[end])) {
                ++end;
            }
            diff.edits.push_back({ListEdit::Kind::Insert, i, end - i, 0});
            current.insert(current.begin() + static_cast<std::ptrdiff_t>(i),
                           target.begin() + static_cast<std::ptrdiff_t>(i),
                           target.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
            continue;
        }
        const auto from = static_cast<std::size_t>(
            std::find(current.begin() + static_cast<std::ptrdiff_t>(i + 1), current.end(), target[i]) -
            current.begin());
        diff.edits.push_back({ListEdit::Kind::Move, from, 1, i});
        std::rotate(current.begin() + static_cast<std::ptrdiff_t>(i),
                    current.begin() + static_cast<std::ptrdiff_t>(from),
                    current.begin() + static_cast<std::ptrdiff_t>(from + 1));
        ++i;
    }

    // Rows kept whose content changed, as runs.
    for (std::size_t i = 0; i < target.size();) {
        const auto old = oldIndex.find(target[i]);
        if (old == oldIndex.end() || oldRows[old->second] == newRows[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < target.size()) {
            const auto next = oldIndex.find(target[end]);
            if (next == oldIndex.end() || oldRows[next->second] == newRows[end]) {
                break;
            }
            ++end;
        }
        diff.edits.push_back({ListEdit::Kind::Change, i, end - i, 0});
        i = end;
    }
    return diff;
}

}  // namespace platform::ui
