#pragma once

// One screen's view state as its view reads it: a plain value whose keyed lists are list models
// kept for the life of the screen, so a new state changes only the rows that changed.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QVariant>

#include <nlohmann/json.hpp>

#include "Platform/qt/KeyedListModel.h"
#include "Platform/ui/ListDiff.h"
#include "Platform/ui/Window.h"

namespace platform::qt {

class ScreenState final : public QObject {
    Q_OBJECT

  public:
    explicit ScreenState(QObject* parent = nullptr);
    ~ScreenState() override;

    // Takes the screen's new state: each keyed list's rows go to its model (made on first sight),
    // the rest becomes `state()`, in which each list's place holds its model.
    void apply(const nlohmann::json& state, const std::vector<ui::KeyedList>& lists);
    // The same for a state the window published: its rows stay in the shared snapshot, and each list
    // model is told which rows the window found changed.
    void apply(const ui::ScreenStatePublication& published);

    const QVariant& state() const { return state_; }
    // The model of the list at `path` ("/items"), or null.
    KeyedListModel* list(const std::string& path) const;

  signals:
    void changed();

  private:
    void apply(const std::shared_ptr<const nlohmann::json>& state, const std::vector<ui::KeyedList>& lists,
               const std::vector<ui::KeyedListChanges>& changes);

    QVariant state_;
    std::map<std::string, std::unique_ptr<KeyedListModel>> lists_;
};

}  // namespace platform::qt
