// A seeded random run of the whole library against a model of what must be stored: logging (also of
// values JSON cannot carry), uploads answered 200, another status or not at all (also after the
// service kept the batch), periodic checks that trim an overgrown store, lost connectivity and
// restarts of the process. After every step the store holds exactly what the model says, every
// upload was a valid batch of the oldest records, and no accepted record was lost except by trimming.

#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "tests/unit/analytics/AnalyticsTestSupport.h"

namespace analytics_test {
namespace {

using brindlestat::QVStats;
using nlohmann::json;
using platform::ReachabilityStatus;
using namespace std::chrono_literals;

// What identifies a record in the model: its tag, filler number or event name.
std::string labelOf(const json& record) {
    if (!record.is_object()) {
        return "?";
    }
    const auto ex = record.find("ex");
    if (ex != record.end() && ex->is_object()) {
        if (ex->contains("tag")) {
            return "t" + (*ex)["tag"].dump();
        }
        if (ex->contains("filler")) {
            return "f" + (*ex)["filler"].dump();
        }
    }
    return record.value("event_id", std::string("?"));
}

// The checks a collection service makes before it keeps a batch.
void expectCollectable(const json& record) {
    ASSERT_TRUE(record.is_object());
    ASSERT_TRUE(record.contains("event_id") && record["event_id"].is_string());
    EXPECT_FALSE(record["event_id"].get<std::string>().empty());
    ASSERT_TRUE(record.contains("uts") && record["uts"].is_string());
    const auto uts = record["uts"].get<std::string>();
    EXPECT_TRUE(!uts.empty() &&
                std::all_of(uts.begin(), uts.end(), [](char c) { return c >= '0' && c <= '9'; }));
    if (record.contains("ex")) {
        EXPECT_TRUE(record["ex"].is_object());
    }
}

class RandomizedTest : public AnalyticsTest, public ::testing::WithParamInterface<unsigned> {
  protected:
    struct Entry {
        std::int64_t id;
        std::string label;
    };

    void setUp(std::mt19937& random) {
        static constexpr std::int64_t kMinNums[] = {1, 3, 50};
        const auto minNum = kMinNums[random() % 3];
        QVStats::sharedInstance();  // created before setup, as the application does
        setUpClient([minNum](QVStats& stats) { stats.setUploadMinNum(minNum); });
        // setUpClient has drained: "sdk_app_started" went in before anything the forced upload sent.
    }

    void append(const std::string& label) { model_.push_back({++lastId_, label}); }

    // Applies what the collection service saw since the last call, in order.
    void applyUploads() {
        const auto uploads = loader->requests();
        for (std::size_t u = seenUploads_; u < uploads.size(); ++u) {
            const auto& upload = uploads[u];
            const auto s = formField(upload.body, "s");
            ASSERT_TRUE(s.has_value());
            const json document = json::parse(*s);  // strict
            ASSERT_TRUE(document["sdk"]["userid"].is_string());
            const auto& batch = document["batchLog"];
            ASSERT_TRUE(batch.is_array());
            ASSERT_GE(batch.size(), 1u);
            ASSERT_LE(batch.size(), 200u);
            ASSERT_LE(batch.size(), model_.size());
            for (std::size_t i = 0; i < batch.size(); ++i) {
                expectCollectable(batch[i]);
                ASSERT_EQ(labelOf(batch[i]), model_[i].label)
                    << "upload " << u << " is not the oldest records";
            }
            for (const auto& record : batch) {
                delivered_.insert(labelOf(record));
            }
            if (upload.answer.isResponse(200)) {
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    accepted_.insert(model_[i].label);
                }
                model_.erase(model_.begin(), model_.begin() + static_cast<std::ptrdiff_t>(batch.size()));
            }
        }
        seenUploads_ = uploads.size();
    }

    // The store's rows as the model names them, oldest first. The store holds up to 20,000 records
    // and is read after every step, so a row whose text is the one read before keeps the label found
    // then instead of being parsed again (a changed text is parsed again).
    std::vector<Entry> storedEntries() {
        std::vector<Entry> rows;
        forEachStoredRow(
            dbPath(), "select id, params from trans_logs order by id", [&](sqlite3_stmt* statement) {
                const auto id = sqlite3_column_int64(statement, 0);
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
                const std::string_view params = text != nullptr ? text : "";
                auto& known = labelsRead_[id];
                if (known.first != params) {
                    known = {std::string(params), labelOf(json::parse(params, nullptr, false))};
                }
                rows.push_back({id, known.second});
            });
        return rows;
    }

    void expectStoreMatchesModel(int step) {
        const auto rows = storedEntries();
        ASSERT_EQ(rows.size(), model_.size()) << "step " << step;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].id, model_[i].id) << "step " << step;
            ASSERT_EQ(rows[i].label, model_[i].label) << "step " << step;
        }
        // Nothing the library accepted is gone, except what trimming removed (the accepted records
        // are the logged tags, "t...").
        std::set<std::string> present;
        for (const auto& entry : model_) {
            if (entry.label.starts_with('t')) {
                present.insert(entry.label);
            }
        }
        for (const auto& label : logged_) {
            ASSERT_TRUE(present.count(label) || accepted_.count(label) || trimmed_.count(label))
                << "lost " << label << " at step " << step;
        }
    }

    std::vector<Entry> model_;
    std::int64_t lastId_ = 0;
    std::size_t seenUploads_ = 0;
    std::set<std::string> logged_;     // every tag the library accepted
    std::set<std::string> delivered_;  // reached the service at least once
    std::set<std::string> accepted_;   // the service answered 200 for it
    std::set<std::string> trimmed_;
    std::map<std::int64_t, std::pair<std::string, std::string>> labelsRead_;  // id: text, label
};

TEST_P(RandomizedTest, NothingAcceptedIsLost) {
    std::mt19937 random(GetParam());
    const auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
    const auto randomAnswer = [&]() {
        const int roll = static_cast<int>(random() % 100);
        if (roll < 55) {
            return Answer::withStatus(200);
        }
        if (roll < 70) {
            return Answer::withStatus(roll % 2 == 0 ? 500 : 204);
        }
        if (roll < 85) {
            return Answer::noAnswer();
        }
        return Answer::storedButAnswerLost();
    };

    setUp(random);
    append("sdk_app_started");
    applyUploads();
    expectStoreMatchesModel(-1);

    int nextTag = 0;
    int nextFiller = 0;
    int fillers = 0;
    for (int step = 0; step < 160; ++step) {
        loader->answerOthers(randomAnswer());
        const int roll = static_cast<int>(random() % 100);
        auto client = QVStats::existingInstance();
        if (roll < 40) {
            // Log a few events; some carry values JSON cannot carry.
            const int count = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < count; ++i) {
                const int tag = nextTag++;
                json attributes{{"tag", tag}};
                if (chance(15)) {
                    attributes["odd"] = chance(50) ? json(std::nan("")) : json(std::string("\xff\xfe"));
                }
                client->onEvent(chance(10) ? "" : "e", attributes);
                append("t" + std::to_string(tag));
                logged_.insert("t" + std::to_string(tag));
            }
        } else if (roll < 55) {
            loader->answerNext(randomAnswer());
            client->forceUpload();
        } else if (roll < 78) {
            // The 10-second check, which trims first when the store has grown past 10000 records.
            if (model_.size() > 10000) {
                const auto bound = model_.back().id - 8000;
                while (!model_.empty() && model_.front().id < bound) {
                    trimmed_.insert(model_.front().label);
                    model_.erase(model_.begin());
                }
            }
            platform.mainQueue->advance(10s);
        } else if (roll < 88) {
            platform.reachability->statusValue =
                chance(50) ? ReachabilityStatus::NotReachable
                           : (chance(50) ? ReachabilityStatus::ViaWiFi : ReachabilityStatus::ViaWWAN);
        } else if (roll < 96) {
            restartProcess();
            setUp(random);
            append("sdk_app_started");
        } else if (fillers < 2) {
            // Another process's worth of records: enough for the next check to trim.
            ++fillers;
            insertFiller(dbPath(), 10000, nextFiller);
            for (int i = 0; i < 10000; ++i) {
                append("f" + std::to_string(nextFiller + i));
            }
            nextFiller += 10000;
        }
        drain();
        applyUploads();
        if (HasFatalFailure()) {
            return;
        }
        expectStoreMatchesModel(step);
        if (HasFatalFailure()) {
            return;
        }
    }

    // Finally, with the service answering 200 and the internet back, everything that is stored
    // goes out, and every accepted record reached the service at least once.
    loader->answerOthers(Answer::withStatus(200));
    platform.reachability->statusValue = ReachabilityStatus::ViaWiFi;
    for (int i = 0; i < 200 && !model_.empty(); ++i) {
        QVStats::existingInstance()->forceUpload();
        drain();
        applyUploads();
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(model_.empty());
    expectStoreMatchesModel(1000);
    for (const auto& label : logged_) {
        EXPECT_TRUE(trimmed_.count(label) || (delivered_.count(label) && accepted_.count(label))) << label;
    }
    EXPECT_GT(accepted_.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomizedTest, ::testing::Values(1u, 2u, 3u, 20260101u));

}  // namespace
}  // namespace analytics_test
