#include "Platform/qt/KeyedListModel.h"

#include <algorithm>

#include "Platform/qt/JsonVariant.h"
#include "Platform/ui/ListDiff.h"

namespace platform::qt {

namespace {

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
    static const nlohmann::json kNoRows = nlohmann::json::array();
    const auto& next = rows.is_array() ? rows : kNoRows;
    const int before = count();
    const auto diff = ui::diffKeyedRows(rows_, next, keyField_);
    if (diff.reset) {
        beginResetModel();
        rows_ = next;
        variants_.clear();
        variants_.reserve(rows_.size());
        for (const auto& row : rows_) {
            variants_.push_back(toVariant(row));
        }
        endResetModel();
        statistics_.built += rows_.size();
        ++statistics_.resets;
    } else {
        using Kind = ui::ListEdit::Kind;
        for (const auto& edit : diff.edits) {
            const auto first = edit.first;
            const auto last = edit.first + edit.count - 1;
            switch (edit.kind) {
                case Kind::Remove:
                    beginRemoveRows({}, toInt(first), toInt(last));
                    rows_.erase(rows_.begin() + offset(first), rows_.begin() + offset(last + 1));
                    variants_.erase(variants_.begin() + offset(first), variants_.begin() + offset(last + 1));
                    endRemoveRows();
                    statistics_.removed += edit.count;
                    break;
                case Kind::Insert:
                    beginInsertRows({}, toInt(first), toInt(last));
                    for (std::size_t i = first; i <= last; ++i) {
                        rows_.insert(rows_.begin() + offset(i), next[i]);
                        variants_.insert(variants_.begin() + offset(i), toVariant(next[i]));
                    }
                    endInsertRows();
                    statistics_.built += edit.count;
                    break;
                case Kind::Move:
                    // Qt names the destination as the row it lands before, in the list before the move.
                    beginMoveRows({}, toInt(first), toInt(first), {}, toInt(edit.to));
                    std::rotate(rows_.begin() + offset(edit.to), rows_.begin() + offset(first),
                                rows_.begin() + offset(first + 1));
                    std::rotate(variants_.begin() + offset(edit.to), variants_.begin() + offset(first),
                                variants_.begin() + offset(first + 1));
                    endMoveRows();
                    ++statistics_.moved;
                    break;
                case Kind::Change:
                    for (std::size_t i = first; i <= last; ++i) {
                        rows_[i] = next[i];
                        variants_[i] = toVariant(next[i]);
                    }
                    emit dataChanged(index(toInt(first)), index(toInt(last)), {RowRole});
                    statistics_.changed += edit.count;
                    break;
            }
        }
    }
    if (count() != before) {
        emit countChanged();
    }
}

QVariant KeyedListModel::get(int index) const {
    if (index < 0 || index >= count()) {
        return QVariant::fromValue(nullptr);
    }
    return variants_[static_cast<std::size_t>(index)];
}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
    if (role != RowRole || !index.isValid() || index.row() >= count()) {
        return {};
    }
    return variants_[static_cast<std::size_t>(index.row())];
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
    return {{RowRole, "row"}};
}

}  // namespace platform::qt
