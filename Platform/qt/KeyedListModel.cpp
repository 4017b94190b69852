/*
 * Keeps a Qt list model in step with a JSON array of rows. setRows computes the new rows' keys,
 * then either resets the model or applies edits to variants_ one by one, each wrapped in its
 * begin/end notification. The edits come from ui::diffKeys or from the window's own list of
 * changed rows. Afterwards it stores the new rows, their owner and their keys as the baseline for
 * the next call, and signals countChanged when the length changed.
 */
#include "Platform/qt/KeyedListModel.h"

#include <algorithm>

#include "Platform/qt/JsonVariant.h"
#include "Platform/ui/ListDiff.h"

namespace platform::qt {

namespace {

// Narrows sizes to Qt's int row numbers; offset does the same for iterator arithmetic.
int toInt(std::size_t n) {
    return static_cast<int>(n);
}

std::ptrdiff_t offset(std::size_t n) {
    return static_cast<std::ptrdiff_t>(n);
}

}  // namespace

KeyedListModel::KeyedListModel(std::string keyField, QObject* parent)
    : QAbstractListModel(parent), keyField_(std::move(keyField)) {}

void KeyedListModel::setRows(const nlohmann::json& rows) {
    // The rows are copied into an owner of their own and no changes are passed, so this path
    // always diffs or resets.
    auto owner = std::make_shared<const nlohmann::json>(rows);
    const auto& copied = *owner;
    setRows(std::move(owner), copied, nullptr);
}

void KeyedListModel::setRows(std::shared_ptr<const nlohmann::json> owner, const nlohmann::json& rows,
                             const ui::KeyedListChanges* changes) {
    static const nlohmann::json kNoRows = nlohmann::json::array();
    // Anything but an array is treated as empty, so a null or an object clears the list.
    const auto& next = rows.is_array() ? rows : kNoRows;
    const int before = count();

    // The new keys: taken over from the old ones when the rows are the same keys in the same order.
    auto names = ui::rowKeyNames(next, keyField_);
    bool sameKeys = false;
    // Keys are compared only when both the previous and the new rows had usable keys and the
    // counts match.
    if (names && keysUsable_ && rows_ != nullptr && names->size() == keys_.size()) {
        sameKeys = true;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (!(*names)[i].sameName(keys_[i])) {
                sameKeys = false;
                break;
            }
        }
        // When the names match one by one, the old occurrence numbers are carried over instead of
        // renumbering.
        if (sameKeys) {
            for (std::size_t i = 0; i < keys_.size(); ++i) {
                (*names)[i].occurrence = keys_[i].occurrence;
            }
        }
    }
    // New or reordered keys are renumbered by ui::numberOccurrences before they are diffed and
    // stored.
    if (names && !sameKeys) {
        ui::numberOccurrences(*names);
    }

    if (!names || !keysUsable_) {
        // A row without a usable key, now or before: every row is replaced.
        beginResetModel();
        variants_.clear();
        variants_.reserve(next.size());
        for (const auto& row : next) {
            variants_.push_back(toVariant(row));
        }
        endResetModel();
        // A reset counts every row as built.
        statistics_.built += next.size();
        ++statistics_.resets;
    } else {
        static const nlohmann::json kEmpty = nlohmann::json::array();
        const auto& old = rows_ != nullptr ? *rows_ : kEmpty;
        std::vector<ui::ListEdit> edits;
        // before == rows_ is a pointer check: the window's comparison was made against exactly the
        // rows this model holds.
        if (sameKeys && changes && changes->before == rows_ && changes->sameLength) {
            // The window compared these rows already: the rows it names changed, no other.
            for (std::size_t k = 0; k < changes->changedRows.size();) {
                // Consecutive indices join into one Change edit: changedRows [2, 3, 4, 7] gives
                // Change(2, 3) and Change(7, 1).
                const auto first = changes->changedRows[k];
                std::size_t end = k + 1;
                while (end < changes->changedRows.size() && changes->changedRows[end] == first + (end - k)) {
                    ++end;
                }
                edits.push_back({ui::ListEdit::Kind::Change, first, end - k, 0});
                k = end;
            }
        } else {
            // The comparator tells diffKeys whether the row at old index o differs from the row at
            // new index n.
            edits =
                ui::diffKeys(keys_, *names, [&](std::size_t o, std::size_t n) { return old[o] != next[n]; });
        }
        using Kind = ui::ListEdit::Kind;
        // Edits are applied to variants_ in order, each against the list as the earlier edits left
        // it. Insert and Change read their rows from next at the same indices.
        for (const auto& edit : edits) {
            const auto first = edit.first;
            const auto last = edit.first + edit.count - 1;
            switch (edit.kind) {
                case Kind::Remove:
                    beginRemoveRows({}, toInt(first), toInt(last));
                    variants_.erase(variants_.begin() + offset(first), variants_.begin() + offset(last + 1));
                    endRemoveRows();
                    statistics_.removed += edit.count;
                    break;
                case Kind::Insert:
                    beginInsertRows({}, toInt(first), toInt(last));
                    {
                        std::vector<QVariant> inserted;
                        inserted.reserve(edit.count);
                        for (std::size_t i = first; i <= last; ++i) {
                            inserted.push_back(toVariant(next[i]));
                        }
                        variants_.insert(variants_.begin() + offset(first),
                                         std::make_move_iterator(inserted.begin()),
                                         std::make_move_iterator(inserted.end()));
                    }
                    endInsertRows();
                    statistics_.built += edit.count;
                    break;
                case Kind::Move:
                    // Qt names the destination as the row it lands before, in the list before the move.
                    beginMoveRows({}, toInt(first), toInt(first), {}, toInt(edit.to));
                    // The rotation brings the single row at first to position to and shifts the
                    // rows in between up by one. With first 5 and to 2, row 5 lands at 2 and rows
                    // 2–4 move to 3–5.
                    std::rotate(variants_.begin() + offset(edit.to), variants_.begin() + offset(first),
                                variants_.begin() + offset(first + 1));
                    endMoveRows();
                    ++statistics_.moved;
                    break;
                case Kind::Change:
                    for (std::size_t i = first; i <= last; ++i) {
                        variants_[i] = toVariant(next[i]);
                    }
                    // Only RowRole is named, the one role this model serves.
                    emit dataChanged(index(toInt(first)), index(toInt(last)), {RowRole});
                    statistics_.changed += edit.count;
                    break;
            }
        }
    }
    // owner_ keeps the JSON behind rows_ alive until the next call; for non-array input, rows_
    // points at the static empty array.
    owner_ = std::move(owner);
    rows_ = &next;
    // Without usable keys the next call resets too, since there is nothing to diff against.
    keysUsable_ = names.has_value();
    keys_ = names ? std::move(*names) : std::vector<ui::RowKey>{};
    // count is compared with its value from before any edit, so edits that keep the length emit
    // nothing.
    if (count() != before) {
        emit countChanged();
    }
}

QVariant KeyedListModel::get(int index) const {
    if (index < 0 || index >= count()) {
        // An out-of-range index gives QML null rather than an invalid variant.
        return QVariant::fromValue(nullptr);
    }
    return variants_[static_cast<std::size_t>(index)];
}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: any valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
    // Any role other than RowRole, an invalid index or a row past the end gives an invalid
    // variant.
    if (role != RowRole || !index.isValid() || index.row() >= count()) {
        return {};
    }
    return variants_[static_cast<std::size_t>(index.row())];
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
    // "row" is the name that delegates bind as their row property.
    return {{RowRole, "row"}};
}

}  // namespace platform::qt
