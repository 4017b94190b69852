/*
 * Turns a screen's JSON state into the QVariant its view reads, keeping one KeyedListModel per
 * list path across applies. Each apply resolves every list path as a JSON pointer and reuses the
 * previous model for that path when its key field is unchanged. It hands that model the rows and
 * any changes, then schedules the unused models for deletion. Finally it converts the state,
 * putting each list's model object in the list's place.
 */
#include "Platform/qt/ScreenState.h"

#include <QVariantList>
#include <QVariantMap>

#include "Platform/Console.h"
#include "Platform/qt/JsonVariant.h"

namespace platform::qt {

namespace {

// `token` as a step of a JSON pointer.
std::string escapeToken(const std::string& token) {
    std::string out;
    for (const char c : token) {
        // Escaped character by character so that "~" and "/" never touch each other's escape:
        // "a/b~c" becomes "a~1b~0c".
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

// `value` as QML reads it, with each list model in the place of its rows.
QVariant convert(const nlohmann::json& value, const std::string& path,
                 const std::map<std::string, std::unique_ptr<KeyedListModel>>& lists) {
    if (value.is_object()) {
        QVariantMap map;
        for (const auto& [key, item] : value.items()) {
            // Paths are built the same way list paths are written, so the root key "items" yields
            // "/items" and matches a list declared at "/items".
            const auto itemPath = path + "/" + escapeToken(key);
            const auto model = lists.find(itemPath);
            // A list's rows are not converted here: QML reads them through the model.
            map.insert(QString::fromStdString(key), model != lists.end()
                                                        ? QVariant::fromValue<QObject*>(model->second.get())
                                                        : convert(item, itemPath, lists));
        }
        return map;
    }
    if (value.is_array()) {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(value.size()));
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto itemPath = path + "/" + std::to_string(i);
            const auto model = lists.find(itemPath);
            list.push_back(model != lists.end() ? QVariant::fromValue<QObject*>(model->second.get())
                                                : convert(value[i], itemPath, lists));
        }
        return list;
    }
    // Scalars go through toVariant.
    return toVariant(value);
}

}  // namespace

ScreenState::ScreenState(QObject* parent) : QObject(parent), state_(QVariantMap()) {}

ScreenState::~ScreenState() = default;

void ScreenState::apply(const nlohmann::json& state, const std::vector<ui::KeyedList>& lists) {
    // The state is copied into a shared snapshot; with no change lists, each model receives a null
    // change set.
    apply(std::make_shared<const nlohmann::json>(state), lists, {});
}

void ScreenState::apply(const ui::ScreenStatePublication& published) {
    apply(published.state.shared(), published.lists, published.listChanges);
}

void ScreenState::apply(const std::shared_ptr<const nlohmann::json>& shared,
                        const std::vector<ui::KeyedList>& lists,
                        const std::vector<ui::KeyedListChanges>& changes) {
    const nlohmann::json& state = *shared;
    std::map<std::string, std::unique_ptr<KeyedListModel>> kept;
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const auto& list = lists[l];
        // A path that is valid but absent from the state gives the list a model with no rows,
        // rather than no model at all.
        static const nlohmann::json kNoRows = nlohmann::json::array();
        const nlohmann::json* rows = &kNoRows;
        try {
            const nlohmann::json::json_pointer pointer(list.path);
            if (state.contains(pointer)) {
                rows = &state.at(pointer);
            }
        } catch (const nlohmann::json::exception&) {
            // A malformed pointer skips the list entirely, so any model it had is deleted below
            // along with the other unused ones.
            platform::print("screen model: \"" + list.path + "\" is no list path");
            continue;
        }
        auto& model = kept[list.path];
        if (auto old = lists_.find(list.path);
            old != lists_.end() && old->second->keyField() == list.keyField) {
            model = std::move(old->second);
        } else {
            model = std::make_unique<KeyedListModel>(list.keyField);
        }
        // Changes are matched to lists by position: changes[l] belongs to lists[l], and lists past
        // the end of changes get none.
        model->setRows(shared, *rows, l < changes.size() ? &changes[l] : nullptr);
    }
    // Lists the state no longer has go once QML has let go of them.
    for (auto& [path, model] : lists_) {
        // Models moved into `kept` above left null pointers here, so only the remaining ones are
        // released.
        if (model) {
            model.release()->deleteLater();
        }
    }
    lists_ = std::move(kept);
    // Converted only after lists_ holds the new models, so the state points at the models that now
    // have the rows.
    state_ = convert(state, "", lists_);
    emit changed();
}

KeyedListModel* ScreenState::list(const std::string& path) const {
    const auto it = lists_.find(path);
    return it == lists_.end() ? nullptr : it->second.get();
}

}  // namespace platform::qt
