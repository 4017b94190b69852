// What one change of a long list costs the window: the screen's state is published (only the
// changed screen, compared with what was published last), its keyed list is diffed into the list
// model, and QML updates its delegates. For a catalogue of 198 templates (a two-column grid that
// builds every cell, as the home screen does) and a list of 1,000 rows (a ListView that builds the
// rows in view), one cover arriving and one page of 20 appended. Counters per change: rows_built
// (delegates QML created), rows_changed (rows updated in place). The *_WholeArray runs show the same
// change given to QML as a new array, as views were given lists before list models.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "Platform/qt/JsonVariant.h"
#include "Platform/qt/ScreenState.h"
#include "Platform/testing/VirtualTime.h"
#include "Platform/ui/Window.h"

namespace {

using nlohmann::json;

constexpr int kPage = 20;

// A grid like the catalogue's (every cell built) or a list like the Board's (rows in view built);
// `plain` is the same list given as a JavaScript array.
const char* viewQml(bool grid) {
    return grid ? R"(
import QtQuick
Item {
    id: root
    width: 390; height: 844
    property var state: ({})
    property var plain: null
    property int built: 0
    Flickable {
        anchors.fill: parent
        contentHeight: cells.height
        Grid {
            id: cells
            columns: 2
            spacing: 12
            Repeater {
                model: root.plain !== null ? root.plain : (root.state.rows || null)
                delegate: Rectangle {
                    id: cell
                    property var row: root.plain !== null ? modelData : model.row
                    width: 173; height: 230
                    color: cell.row.picture !== "" ? "#333333" : "#111111"
                    Text { text: cell.row.name; color: "white" }
                    Component.onCompleted: ++root.built
                }
            }
        }
    }
})"
                : R"(
import QtQuick
ListView {
    id: root
    width: 390; height: 844
    property var state: ({})
    property var plain: null
    property int built: 0
    model: root.plain !== null ? root.plain : (root.state.rows || null)
    delegate: Rectangle {
        id: cell
        property var row: root.plain !== null ? modelData : model.row
        width: 390; height: 50
        color: cell.row.picture !== "" ? "#333333" : "#111111"
        Text { text: cell.row.name; color: "white" }
        Component.onCompleted: ++root.built
    }
})";
}

class ListScreen : public platform::ui::Screen {
  public:
    std::string viewName() const override { return "List"; }
    json viewState() const override { return {{"title", "Templates"}, {"rows", rows}}; }
    std::vector<platform::ui::KeyedList> keyedLists() const override { return {{"/rows", "key"}}; }

    void append(int count) {
        const auto first = rows.size();
        for (std::size_t i = first; i < first + static_cast<std::size_t>(count); ++i) {
            rows.push_back({{"key", "template-" + std::to_string(i)},
                            {"name", "Template " + std::to_string(i)},
                            {"picture", ""},
                            {"placeholder", "ic_base_image_placeholder"}});
        }
    }

    json rows = json::array();
};

// One window with one list screen, drawn by one QML view.
class Fixture {
  public:
    Fixture(int rows, bool grid, bool wholeArray) : wholeArray_(wholeArray) {
        auto queue = std::make_shared<platform::testing::ManualMainQueue>(
            std::make_shared<platform::testing::VirtualClock>());
        window_ = platform::ui::Window::create(queue, {390, 844}, {47, 0, 34, 0});
        screen_ = std::make_shared<ListScreen>();
        screen_->append(rows);
        window_->setRootScreen(screen_);

        component_ = std::make_unique<QQmlComponent>(&engine_);
        component_->setData(viewQml(grid), QUrl());
        view_.reset(qobject_cast<QQuickItem*>(component_->create()));
        if (!view_) {
            qFatal("%s", qPrintable(component_->errorString()));
        }
        window_qt_.resize(390, 844);
        view_->setParentItem(window_qt_.contentItem());
        window_qt_.show();
        publish();
    }

    ~Fixture() {
        view_.reset();
        window_qt_.close();
    }

    ListScreen& screen() { return *screen_; }

    // The screen changed: what the bridge does in one turn, then the layout that builds the rows
    // that came into view.
    void publish() {
        const auto publication = window_->publish();
        for (const auto& published : publication.states) {
            if (wholeArray_) {
                view_->setProperty("plain", platform::qt::toVariant(published.state["rows"]));
            } else {
                state_.apply(published);
                view_->setProperty("state", state_.state());
            }
        }
        if (view_->inherits("QQuickListView")) {
            QMetaObject::invokeMethod(view_.get(), "forceLayout");
        }
    }

    int built() const { return view_->property("built").toInt(); }
    std::size_t changed() const {
        const auto* model = state_.list("/rows");
        return model ? model->statistics().changed : 0;
    }

  private:
    bool wholeArray_;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<ListScreen> screen_;
    platform::qt::ScreenState state_;
    QQmlEngine engine_;
    QQuickWindow window_qt_;
    std::unique_ptr<QQmlComponent> component_;
    std::unique_ptr<QQuickItem> view_;
};

void report(benchmark::State& state, const Fixture& fixture, int builtBefore, std::size_t changedBefore) {
    state.counters["rows_built"] =
        benchmark::Counter(fixture.built() - builtBefore, benchmark::Counter::kAvgIterations);
    state.counters["rows_changed"] = benchmark::Counter(
        static_cast<double>(fixture.changed() - changedBefore), benchmark::Counter::kAvgIterations);
}

// One cover arrives: row k gets its picture (k walks the list, so every change is a real one).
void coverArrives(benchmark::State& state, bool grid, bool wholeArray) {
    const int rows = static_cast<int>(state.range(0));
    Fixture fixture(rows, grid, wholeArray);
    const int builtBefore = fixture.built();
    const auto changedBefore = fixture.changed();
    std::size_t k = 0;
    int round = 0;
    for (auto _ : state) {
        auto& row = fixture.screen().rows[k];
        row["picture"] = "file:///covers/" + std::to_string(round) + "-" + std::to_string(k) + ".jpg";
        fixture.publish();
        if (++k == fixture.screen().rows.size()) {
            k = 0;
            ++round;
        }
    }
    report(state, fixture, builtBefore, changedBefore);
}

// One page of 20 rows appended at the end; the list goes back to its size between changes.
void pageAppended(benchmark::State& state, bool grid, bool wholeArray) {
    const int rows = static_cast<int>(state.range(0));
    Fixture fixture(rows, grid, wholeArray);
    int built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto& list = fixture.screen().rows;
        list.erase(list.begin() + rows, list.end());
        fixture.publish();
        const int before = fixture.built();
        state.ResumeTiming();
        fixture.screen().append(kPage);
        fixture.publish();
        state.PauseTiming();
        built += fixture.built() - before;
        state.ResumeTiming();
    }
    state.counters["rows_built"] = benchmark::Counter(built, benchmark::Counter::kAvgIterations);
}

void BM_CoverArrives_Catalogue(benchmark::State& state) {
    coverArrives(state, true, false);
}
void BM_CoverArrives_Catalogue_WholeArray(benchmark::State& state) {
    coverArrives(state, true, true);
}
void BM_CoverArrives_List(benchmark::State& state) {
    coverArrives(state, false, false);
}
void BM_CoverArrives_List_WholeArray(benchmark::State& state) {
    coverArrives(state, false, true);
}
void BM_PageAppended_Catalogue(benchmark::State& state) {
    pageAppended(state, true, false);
}
void BM_PageAppended_Catalogue_WholeArray(benchmark::State& state) {
    pageAppended(state, true, true);
}
void BM_PageAppended_List(benchmark::State& state) {
    pageAppended(state, false, false);
}
void BM_PageAppended_List_WholeArray(benchmark::State& state) {
    pageAppended(state, false, true);
}

}  // namespace

BENCHMARK(BM_CoverArrives_Catalogue)->Arg(198)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoverArrives_Catalogue_WholeArray)->Arg(198)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageAppended_Catalogue)->Arg(198)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageAppended_Catalogue_WholeArray)->Arg(198)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoverArrives_List)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoverArrives_List_WholeArray)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageAppended_List)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageAppended_List_WholeArray)->Arg(1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
