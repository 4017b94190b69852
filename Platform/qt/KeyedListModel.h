#pragma once

// A list of a screen's view state as QML sees it: a list model whose rows change in place. Each new
// version of the rows is diffed against the last by key, and only the rows inserted, removed, moved
// or changed are reported, so a ListView, GridView or Repeater keeps its other delegates and its
// scroll position. Delegates read a row as `required property var row` (and `index`).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QVariant>

#include <nlohmann/json.hpp>

#include "Platform/ui/ListDiff.h"
#include "Platform/ui/Window.h"

namespace platform::qt {

class KeyedListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role { RowRole = Qt::UserRole + 1 };

    // What the model has reported since it was made: rows QML had to build (inserted, or every row
    // of a reset), rows whose data changed in place, rows removed and moved, and resets.
    struct Statistics {
        std::size_t built = 0;
        std::size_t changed = 0;
        std::size_t removed = 0;
        std::size_t moved = 0;
        std::size_t resets = 0;
    };

    explicit KeyedListModel(std::string keyField, QObject* parent = nullptr);

    // Takes the list's new rows (anything that is not a list counts as no rows).
    void setRows(const nlohmann::json& rows);
    // The same for rows inside a published state `owner` (kept, never copied). `changes` (may be null)
    // is what the window found comparing these rows with the ones it published before: when this
    // model holds exactly those and the keys are the same in the same order, only the rows it names
    // are updated, none compared.
    void setRows(std::shared_ptr<const nlohmann::json> owner, const nlohmann::json& rows,
                 const ui::KeyedListChanges* changes = nullptr);

    int count() const { return static_cast<int>(variants_.size()); }
    // The row at `index` (null outside the list).
    Q_INVOKABLE QVariant get(int index) const;

    const Statistics& statistics() const { return statistics_; }
    const std::string& keyField() const { return keyField_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void countChanged();

  private:
    std::string keyField_;
    // The rows last taken, inside the state that holds them, and their keys (viewing texts in them).
    std::shared_ptr<const nlohmann::json> owner_;
    const nlohmann::json* rows_ = nullptr;
    std::vector<ui::RowKey> keys_;
    bool keysUsable_ = true;
    std::vector<QVariant> variants_;  // the rows as QML reads them
    Statistics statistics_;
};

}  // namespace platform::qt
