/*
 * Tests diffKeyedRows, which compares two JSON arrays of rows by a key field and returns edits, or
 * a reset flag when the rows have no usable keys. The rows helper builds arrays from short specs,
 * and apply replays edits on the old array the way a list model does, so each case checks both the
 * exact edits and that replaying them gives the new array.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/ui/ListDiff.h"

namespace {

using nlohmann::json;
using platform::ui::diffKeyedRows;
using platform::ui::ListEdit;
using Kind = ListEdit::Kind;

// Rows {"id": key, "v": value} from "a b c" (value 0) or "a b=1 c" (b with value 1).
json rows(const std::string& spec) {
    // Words are split on single spaces and the text after '=' goes through std::stoi, so "b=1"
    // gives {"id":"b","v":1}; an empty spec gives an empty array because the loop never runs.
    json out = json::array();
    std::size_t start = 0;
    while (start < spec.size()) {
        auto end = spec.find(' ', start);
        if (end == std::string::npos) {
            end = spec.size();
        }
        const auto word = spec.substr(start, end - start);
        const auto eq = word.find('=');
        out.push_back({{"id", word.substr(0, eq)},
                       {"v", eq == std::string::npos ? 0 : std::stoi(word.substr(eq + 1))}});
        start = end + 1;
    }
    return out;
}

// Applies the edits as a list model would, rows taken from `next` where the edits say so.
json apply(json list, const std::vector<ListEdit>& edits, const json& next) {
    for (const auto& e : edits) {
        const auto at = [&](std::size_t i) { return list.begin() + static_cast<std::ptrdiff_t>(i); };
        switch (e.kind) {
            case Kind::Remove:
                // Remove indices count in the list as it stands at that edit, which is why the
                // cases list removes from the back: in "a b c d e f" to "a d f", index 4 goes
                // first so indices 1 and 2 still name b and c.
                EXPECT_LE(e.first + e.count, list.size());
                list.erase(at(e.first), at(e.first + e.count));
                break;
            case Kind::Insert:
                EXPECT_LE(e.first, list.size());
                for (std::size_t k = 0; k < e.count; ++k) {
                    // Insert indices count in the new list, so the row put at first+k is the new
                    // array's row at that same index.
                    list.insert(at(e.first + k), next[e.first + k]);
                }
                break;
            case Kind::Move: {
                // A move only goes toward the front: "a b c d" to "d a b c" is one move of the row
                // at 3 to index 0.
                EXPECT_LT(e.to, e.first);
                EXPECT_LT(e.first, list.size());
                auto row = list[e.first];
                list.erase(at(e.first));
                list.insert(at(e.to), row);
                break;
            }
            case Kind::Change:
                EXPECT_LE(e.first + e.count, list.size());
                for (std::size_t k = 0; k < e.count; ++k) {
                    // A change replaces rows in place and must land on a row with the same key,
                    // otherwise the edits left that row at the wrong position.
                    EXPECT_EQ(list[e.first + k]["id"], next[e.first + k]["id"]) << "changed row moved";
                    list[e.first + k] = next[e.first + k];
                }
                break;
        }
    }
    return list;
}

struct Case {
    const char* what;
    std::string before;
    std::string after;
    std::vector<ListEdit> expected;
};

TEST(ListDiff, EditsTurnTheOldRowsIntoTheNew) {
    // Edits come as removes in old positions, then inserts in new positions, then changes: "a b c
    // d" to "x a c=1 d y" removes b, inserts x at 0 and y at 4, and marks c, now at 2, changed.
    const std::vector<Case> cases = {
        {"unchanged", "a b c", "a b c", {}},
        {"insert at front", "a b c", "x a b c", {{Kind::Insert, 0, 1, 0}}},
        {"append a page", "a b", "a b c d e", {{Kind::Insert, 2, 3, 0}}},
        {"first page", "", "a b c", {{Kind::Insert, 0, 3, 0}}},
        {"remove one", "a b c d", "a c d", {{Kind::Remove, 1, 1, 0}}},
        {"remove runs", "a b c d e f", "a d f", {{Kind::Remove, 4, 1, 0}, {Kind::Remove, 1, 2, 0}}},
        {"clear", "a b c", "", {{Kind::Remove, 0, 3, 0}}},
        {"one changed row", "a b c", "a b=1 c", {{Kind::Change, 1, 1, 0}}},
        {"changed run", "a b c d", "a b=1 c=2 d", {{Kind::Change, 1, 2, 0}}},
        {"move to front", "a b c d", "d a b c", {{Kind::Move, 3, 1, 0}}},
        {"move and change", "a b c", "c=5 a b", {{Kind::Move, 2, 1, 0}, {Kind::Change, 0, 1, 0}}},
        {"swap", "a b", "b a", {{Kind::Move, 1, 1, 0}}},
        {"replace all", "a b", "c d", {{Kind::Remove, 0, 2, 0}, {Kind::Insert, 0, 2, 0}}},
        {"insert, remove and change",
         "a b c d",
         "x a c=1 d y",
         {{Kind::Remove, 1, 1, 0},
          {Kind::Insert, 0, 1, 0},
          {Kind::Insert, 4, 1, 0},
          {Kind::Change, 2, 1, 0}}},
        // Duplicate keys pair with the old rows of the same key in order: the second "a" is new.
        {"duplicate appended", "a b", "a b a", {{Kind::Insert, 2, 1, 0}}},
        {"duplicate removed", "a a b", "a b", {{Kind::Remove, 1, 1, 0}}},
        {"duplicates keep their order", "a=1 a=2", "a=1 a=2", {}},
    };
    for (const auto& c : cases) {
        const auto before = c.before.empty() ? json::array() : rows(c.before);
        const auto after = c.after.empty() ? json::array() : rows(c.after);
        const auto diff = diffKeyedRows(before, after, "id");
        EXPECT_FALSE(diff.reset) << c.what;
        EXPECT_EQ(diff.edits, c.expected) << c.what;
        EXPECT_EQ(apply(before, diff.edits, after), after) << c.what;
    }
}

TEST(ListDiff, ReversedAndShuffledListsStillArrive) {
    json before = json::array();
    for (int i = 0; i < 50; ++i) {
        before.push_back({{"id", i}, {"v", i}});
    }
    json reversed = json::array();
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        reversed.push_back(*it);
    }
    EXPECT_EQ(apply(before, diffKeyedRows(before, reversed, "id").edits, reversed), reversed);

    json shuffled = json::array();
    for (int i = 0; i < 60; ++i) {
        // 37 and 60 share no factor, so i * 37 % 60 gives each id from 0 to 59 exactly once; ids
        // divisible by 3 get v -1, so those rows change as well as move.
        const int id = (i * 37) % 60;  // ids 50..59 are new, 0..49 reordered
        shuffled.push_back({{"id", id}, {"v", id % 3 == 0 ? -1 : id}});
    }
    const auto diff = diffKeyedRows(before, shuffled, "id");
    EXPECT_FALSE(diff.reset);
    EXPECT_EQ(apply(before, diff.edits, shuffled), shuffled);
}

TEST(ListDiff, RowsWithoutUsableKeysReplaceTheWholeList) {
    const auto good = rows("a b");
    const std::vector<std::pair<const char*, json>> broken = {
        {"missing key", json::array({{{"id", "a"}}, {{"v", 1}}})},
        {"float key", json::array({{{"id", 1.5}}})},
        {"null key", json::array({{{"id", nullptr}}})},
        {"row not an object", json::array({"a"})},
        {"not a list", json::object()},
    };
    // Each broken list is tried as the old side and as the new side.
    for (const auto& [what, list] : broken) {
        EXPECT_TRUE(diffKeyedRows(good, list, "id").reset) << what;
        EXPECT_TRUE(diffKeyedRows(list, good, "id").reset) << what;
    }
    // Whole numbers and texts are keys, and 1 is not "1".
    const json numbers = json::array({{{"id", 1}}, {{"id", "1"}}});
    // Swapping the rows keyed 1 and "1" gives a single move rather than a reset or an in-place
    // change.
    const auto diff = diffKeyedRows(numbers, json::array({{{"id", "1"}}, {{"id", 1}}}), "id");
    EXPECT_FALSE(diff.reset);
    EXPECT_EQ(diff.edits, (std::vector<ListEdit>{{Kind::Move, 1, 1, 0}}));
}

}  // namespace
