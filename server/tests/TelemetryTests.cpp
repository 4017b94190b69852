// Log collection (normal and legacy forms), monitoring uploads, pixel events and the device report:
// stored when they decode strictly, refused with 400 otherwise.

#include "TestServer.h"

namespace refserver::test {
namespace {

// Escapes every byte outside the unreserved characters, as the analytics library does.
std::string escape(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += (body.empty() ? "" : "&") + escape(name) + "=" + escape(value);
    }
    return body;
}

json record(const std::string& name, const json& ex = json()) {
    json r = {{"event_id", name}, {"uts", "1735689600123"}, {"network", "WIFI"}};
    if (!ex.is_null()) {
        r["ex"] = ex;
    }
    return r;
}

std::string normalDocument(const std::vector<json>& records) {
    return json{{"server_url", "http://log.example"},
                {"batchLog", json(records)},
                {"sdk", {{"userid", "null"}, {"nsv", "1.1.0"}}}}
        .dump();
}

// The monitor library's body: parts without spaces in their headers and nothing after the closing line.
std::string monitorBody(const std::vector<std::pair<std::string, std::string>>& fields,
                        const std::string& boundary = "QVRMBoundary") {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--" + boundary + "\r\nContent-Disposition:form-data;name=\"" + name + "\"\r\n\r\n" + value +
                "\r\n";
    }
    return body + "--" + boundary + "--";
}

json monitorEvent(const std::string& api, const std::string& result) {
    return {{"api", api},
            {"responseTime", 120},
            {"startTime", 1735689600000ULL},
            {"result", result},
            {"network", "WIFI"}};
}

std::vector<std::pair<std::string, std::string>> monitorFields(const json& events) {
    return {{"batchLog", events.dump()},
            {"vendor", "Appstore"},
            {"deviceid", ""},
            {"idfa", "ID-1"},
            {"product", "pictavo"},
            {"mid", "17.2"},
            {"keyfrom", "pictavo.1.0.0.iOS"},
            {"model", "iPhone15,2"}};
}

httplib::Result postLog(const std::string& body, const char* type = "application/x-www-form-urlencoded") {
    return client(shared().port()).Post("/sdk-log", body, type);
}

httplib::Result postMonitor(const std::string& body, const std::string& boundary = "QVRMBoundary") {
    return client(shared().port())
        .Post("/monitor/api-monitor", body, ("multipart/form-data;boundary=" + boundary).c_str());
}

json analytics(const Api& api) {
    return api.getJson("/admin/analytics?limit=10000")["data"];
}
json monitor(const Api& api) {
    return api.getJson("/admin/monitor?limit=10000")["data"];
}

TEST(LogCollection, StoresANormalBatchAndEachOfItsRecords) {
    const Api api(shared().port());
    const json before = analytics(api);
    const std::vector<json> records = {record("design_tab_click", {{"value", "a&b=c+d é"}}),
                                       record("sdk_app_started")};
    const std::string body = formBody({{"sfv", "1.1"}, {"s", normalDocument(records)}, {"encode", "1"}});
    const auto result = postLog(body);
    ASSERT_TRUE(result && result->status == 200) << (result ? result->body : "");
    EXPECT_EQ(::refserver::test::body(result)["code"], 0);

    const json after = analytics(api);
    ASSERT_EQ(after["batches"].size(), before["batches"].size() + 1);
    const json& batch = after["batches"].back();
    EXPECT_EQ(batch["format"], "normal");
    EXPECT_EQ(batch["raw"], body);
    EXPECT_EQ(batch["recordCount"], 2);
    ASSERT_EQ(after["records"].size(), before["records"].size() + 2);
    const json& first = after["records"][after["records"].size() - 2];
    EXPECT_EQ(first["eventId"], "design_tab_click");
    EXPECT_EQ(first["content"]["ex"]["value"], "a&b=c+d é");
    EXPECT_EQ(after["records"].back()["eventId"], "sdk_app_started");
}

TEST(LogCollection, AcceptsABatchOfTwoHundredRecordsSentAsPlainText) {
    const Api api(shared().port());
    std::vector<json> records;
    for (int i = 0; i < 200; ++i) {
        records.push_back(record("event_" + std::to_string(i), {{"index", std::to_string(i)}}));
    }
    const std::string body = formBody({{"sfv", "1.1"}, {"s", normalDocument(records)}, {"encode", "1"}});
    ASSERT_GT(body.size(), 8192u);
    const auto result = postLog(body, "text/plain");
    ASSERT_TRUE(result && result->status == 200) << (result ? result->body : "");
    EXPECT_EQ(::refserver::test::body(result)["data"]["records"], 200);
    EXPECT_EQ(api.getJson("/admin/analytics?event=event_199")["data"]["records"].size(), 1u);
}

TEST(LogCollection, StoresALegacyBatchWhoseCountMatches) {
    const Api api(shared().port());
    const json before = analytics(api);
    std::string list = "[";
    for (int i = 0; i < 3; ++i) {
        json r = record("action_tap");
        r["date"] = "2025-01-01 10:00:0" + std::to_string(i);
        r["source"] = "dozuzav";
        list += (i ? "," : "") + r.dump();
    }
    list += "]";
    const std::string body = formBody({{"model", "iPhone"},
                                       {"mid", "17.2"},
                                       {"vendor", "appstore"},
                                       {"method", "batchLog"},
                                       {"sdk_idfv", "ABC"},
                                       {"batchLog", list},
                                       {"count", "3"}});
    const auto result = postLog(body);
    ASSERT_TRUE(result && result->status == 200) << (result ? result->body : "");
    const json after = analytics(api);
    EXPECT_EQ(after["batches"].back()["format"], "legacy");
    EXPECT_EQ(after["records"].size(), before["records"].size() + 3);
    EXPECT_EQ(after["records"].back()["content"]["source"], "dozuzav");
}

TEST(LogCollection, RefusesEveryUploadThatDoesNotDecodeStrictlyAndStoresNothing) {
    const Api api(shared().port());
    const json before = analytics(api);
    const std::string doc = normalDocument({record("x")});
    json noUts = record("x");
    noUts.erase("uts");
    json numericUts = record("x");
    numericUts["uts"] = 1735689600123;
    json badEx = record("x");
    badEx["ex"] = "text";
    json badValue = record("x");
    badValue["event_value"] = "12a";
    json noEventId = record("x");
    noEventId.erase("event_id");
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    const json legacyRecord = json{{"event_id", "a"}, {"uts", "1"}, {"date", "2025-01-01 10:00:00"}};

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty body", ""},
        {"only s", formBody({{"s", doc}})},
        {"sfv 1.0", formBody({{"sfv", "1.0"}, {"s", doc}, {"encode", "1"}})},
        {"encode 0", formBody({{"sfv", "1.1"}, {"s", doc}, {"encode", "0"}})},
        {"extra field", formBody({{"sfv", "1.1"}, {"s", doc}, {"encode", "1"}, {"count", "1"}})},
        {"repeated field", formBody({{"sfv", "1.1"}, {"s", doc}, {"s", doc}, {"encode", "1"}})},
        {"s not JSON", formBody({{"sfv", "1.1"}, {"s", "{batchLog:"}, {"encode", "1"}})},
        {"s nested too deep", formBody({{"sfv", "1.1"}, {"s", deep}, {"encode", "1"}})},
        {"s unescaped", "sfv=1.1&encode=1&s=" + normalDocument({record("x", {{"v", "a&b=c"}})})},
        {"batchLog not a list",
         formBody({{"sfv", "1.1"}, {"s", R"({"batchLog":{},"sdk":{"userid":"null"}})"}, {"encode", "1"}})},
        {"no sdk",
         formBody({{"sfv", "1.1"}, {"s", json{{"batchLog", {record("x")}}}.dump()}, {"encode", "1"}})},
        {"no uts", formBody({{"sfv", "1.1"}, {"s", normalDocument({noUts})}, {"encode", "1"}})},
        {"uts as a number", formBody({{"sfv", "1.1"}, {"s", normalDocument({numericUts})}, {"encode", "1"}})},
        {"ex not an object", formBody({{"sfv", "1.1"}, {"s", normalDocument({badEx})}, {"encode", "1"}})},
        {"event_value not decimal",
         formBody({{"sfv", "1.1"}, {"s", normalDocument({badValue})}, {"encode", "1"}})},
        {"no event_id", formBody({{"sfv", "1.1"}, {"s", normalDocument({noEventId})}, {"encode", "1"}})},
        {"legacy count mismatch",
         formBody({{"method", "batchLog"}, {"batchLog", "[" + legacyRecord.dump() + "]"}, {"count", "2"}})},
        {"legacy without date",
         formBody({{"method", "batchLog"}, {"batchLog", "[" + record("a").dump() + "]"}, {"count", "1"}})},
        {"legacy without method", formBody({{"batchLog", "[" + legacyRecord.dump() + "]"}, {"count", "1"}})},
    };
    for (const auto& [what, body] : cases) {
        expectJsonError(postLog(body), 400, what);
    }
    expectJsonError(postLog(formBody({{"sfv", "1.1"}, {"s", doc}, {"encode", "1"}}), "application/json"), 415,
                    "JSON content type");
    const json after = analytics(api);
    EXPECT_EQ(after["batches"].size(), before["batches"].size());
    EXPECT_EQ(after["records"].size(), before["records"].size());
}

TEST(Monitoring, StoresTheLibrarysExactMultipartBodyAndEachEvent) {
    const Api api(shared().port());
    const json before = monitor(api);
    json failed = monitorEvent("board_list", "Failed");
    failed["trace"] = {
        {"httpCode", "500"}, {"failMessage", "line one\r\nline two"}, {"request", "http://x/y"}};
    const json events = {monitorEvent("home_tags", "Succeed"), failed,
                         monitorEvent("file_upload", "Timeout")};
    auto fields = monitorFields(events);
    fields.emplace_back("extra", "value with\r\nCR LF");
    const std::string body = monitorBody(fields);
    ASSERT_EQ(body.substr(body.size() - 16), "--QVRMBoundary--");
    const auto result = postMonitor(body);
    ASSERT_TRUE(result && result->status == 200) << (result ? result->body : "");

    const json after = monitor(api);
    ASSERT_EQ(after["events"].size(), before["events"].size() + 3);
    const json& batch = after["batches"].back();
    EXPECT_EQ(batch["raw"], body);
    EXPECT_EQ(batch["fields"]["vendor"], "Appstore");
    EXPECT_EQ(batch["fields"]["keyfrom"], "pictavo.1.0.0.iOS");
    EXPECT_EQ(batch["fields"]["extra"], "value with\r\nCR LF");
    const json& second = after["events"][after["events"].size() - 2];
    EXPECT_EQ(second["api"], "board_list");
    EXPECT_EQ(second["result"], "Failed");
    EXPECT_EQ(second["content"]["trace"]["failMessage"], "line one\r\nline two");

    // A closing line followed by CRLF is as good.
    const auto withNewline =
        postMonitor(monitorBody(monitorFields(json::array({monitorEvent("home_tags", "Succeed")}))) + "\r\n");
    ASSERT_TRUE(withNewline && withNewline->status == 200) << (withNewline ? withNewline->body : "");
}

TEST(Monitoring, RefusesEveryUploadThatDoesNotDecodeStrictlyAndStoresNothing) {
    const Api api(shared().port());
    const json before = monitor(api);
    const json good = json::array({monitorEvent("home_tags", "Succeed")});
    auto without = [&](const std::string& name) {
        auto fields = monitorFields(good);
        std::erase_if(fields, [&](const auto& f) { return f.first == name; });
        return monitorBody(fields);
    };
    auto withField = [&](const std::string& name, const std::string& value) {
        auto fields = monitorFields(good);
        for (auto& f : fields) {
            if (f.first == name) {
                f.second = value;
            }
        }
        return monitorBody(fields);
    };
    json stringTime = monitorEvent("a", "Succeed");
    stringTime["responseTime"] = "120";
    json noResult = monitorEvent("a", "Succeed");
    noResult.erase("result");
    json badResult = monitorEvent("a", "succeeded");
    json noNetwork = monitorEvent("a", "Succeed");
    noNetwork.erase("network");
    const std::string complete = monitorBody(monitorFields(good));

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no vendor", without("vendor")},
        {"no idfa", without("idfa")},
        {"no batchLog", without("batchLog")},
        {"vendor in lower case", withField("vendor", "appstore")},
        {"batchLog not JSON", withField("batchLog", "[{")},
        {"batchLog empty", withField("batchLog", "[]")},
        {"responseTime as text", withField("batchLog", json::array({stringTime}).dump())},
        {"no result", withField("batchLog", json::array({noResult}).dump())},
        {"unknown result", withField("batchLog", json::array({badResult}).dump())},
        {"no network", withField("batchLog", json::array({noNetwork}).dump())},
        {"repeated field", monitorBody([&] {
             auto f = monitorFields(good);
             f.emplace_back("vendor", "Appstore");
             return f;
         }())},
        {"no closing line", complete.substr(0, complete.size() - 16)},
        {"truncated inside a part", complete.substr(0, complete.size() / 2)},
        {"data after the closing line", complete + "\r\ntrailing"},
        {"part without a name",
         "--QVRMBoundary\r\nContent-Disposition:form-data\r\n\r\nx\r\n--QVRMBoundary--"},
        {"part without headers end", "--QVRMBoundary\r\nContent-Disposition:form-data;name=\"a\""},
        {"not multipart at all", "batchLog=[]&vendor=Appstore"},
    };
    for (const auto& [what, body] : cases) {
        expectJsonError(postMonitor(body), 400, what);
    }
    expectJsonError(postMonitor(monitorBody(monitorFields(good), "OtherBoundary"), "OtherBoundary"), 400,
                    "another boundary");
    expectJsonError(client(shared().port()).Post("/monitor/api-monitor", complete, "multipart/form-data"),
                    400, "no boundary");
    expectJsonError(client(shared().port()).Post("/monitor/api-monitor", complete, "text/plain"), 415,
                    "text");
    const json after = monitor(api);
    EXPECT_EQ(after["batches"].size(), before["batches"].size());
    EXPECT_EQ(after["events"].size(), before["events"].size());
}

json pixelEvent() {
    return {{"event", "CompleteRegistration"},
            {"event_time", 1735689600},
            {"event_id", "0123456789ABCDEF0123456789ABCDEF"},
            {"user", {{"ttclid", "click-1"}, {"ttp", "visitor-1"}}},
            {"properties", {{"registered_days", 0}}}};
}

TEST(Pixel, StoresTikTokEventsWithTheirQueryAndAnswersCodeZero) {
    const Api api(shared().port());
    const auto result =
        client(shared().port())
            .Post("/intermarket/api/tiktok-pixel/event-track?keyfrom=pictavo.1.0.0.iOS&branch=v1&imei=d1",
                  json::array({pixelEvent()}).dump(), "application/json");
    ASSERT_TRUE(result && result->status == 200);
    EXPECT_EQ(body(result)["code"], 0);
    const json stored = api.getJson("/admin/pixel?limit=10000")["data"]["events"].back();
    EXPECT_EQ(stored["network"], "tiktok");
    EXPECT_EQ(stored["query"]["branch"], "v1");
    EXPECT_EQ(stored["event"], pixelEvent());
}

TEST(Pixel, RefusesMalformedEvents) {
    const Api api(shared().port());
    const auto before = api.getJson("/admin/pixel?limit=10000")["data"]["events"].size();
    const std::string path = "/intermarket/api/tiktok-pixel/event-track?keyfrom=k&branch=v1";
    json noTime = pixelEvent();
    noTime.erase("event_time");
    json noTtp = pixelEvent();
    noTtp["user"].erase("ttp");
    json textDays = pixelEvent();
    textDays["properties"]["registered_days"] = "3";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"an object", pixelEvent().dump()},
        {"an empty list", "[]"},
        {"not JSON", "[{"},
        {"no event_time", json::array({noTime}).dump()},
        {"no ttp", json::array({noTtp}).dump()},
        {"days as text", json::array({textDays}).dump()},
    };
    for (const auto& [what, text] : cases) {
        expectJsonError(client(shared().port()).Post(path, text, "application/json"), 400, what);
    }
    const std::string good = json::array({pixelEvent()}).dump();
    expectJsonError(
        client(shared().port())
            .Post("/intermarket/api/tiktok-pixel/event-track?keyfrom=k", good, "application/json"),
        400, "no branch");
    expectJsonError(client(shared().port()).Post(path, good, "application/x-www-form-urlencoded"), 415,
                    "form type");
    EXPECT_EQ(api.getJson("/admin/pixel?limit=10000")["data"]["events"].size(), before);
}

TEST(Pixel, StoresTheFacebookPagesRegistration) {
    const Api api(shared().port());
    const json event = {
        {"event", "CompleteRegistration"}, {"fbp", "fb.1"}, {"fbc", "fb.c"}, {"external_id", "v9"}};
    const auto result = client(shared().port())
                            .Post("/intermarket/api/fb-pixel/event-track", event.dump(), "application/json");
    ASSERT_TRUE(result && result->status == 200);
    const json stored = api.getJson("/admin/pixel?limit=10000")["data"]["events"].back();
    EXPECT_EQ(stored["network"], "facebook");
    EXPECT_EQ(stored["event"]["external_id"], "v9");
    expectJsonError(client(shared().port())
                        .Post("/intermarket/api/fb-pixel/event-track", "{\"fbp\":1}", "application/json"),
                    400, "no event");
}

TEST(DeviceReport, StoresTheIdentifierAndEventDataAndRefusesMalformedReports) {
    const Api api(shared().port());
    const json data = {{"localCode", "TH"}, {"userType", "new"}, {"attStatus", "authorized"}, {"imei", "d2"}};
    const std::string good =
        formBody({{"imei", "d2"}, {"emailEventId", "20250101789012345678910"}, {"eventData", data.dump()}});
    const auto result =
        client(shared().port()).Post("/api/user/email-event-info", good, "application/x-www-form-urlencoded");
    ASSERT_TRUE(result && result->status == 200) << (result ? result->body : "");
    EXPECT_EQ(body(result)["code"], 0);
    const json stored = api.getJson("/admin/device-reports?limit=10000")["data"]["reports"].back();
    EXPECT_EQ(stored["emailEventId"], "20250101789012345678910");
    EXPECT_EQ(stored["eventData"], data);
    EXPECT_EQ(stored["fields"]["imei"], "d2");

    json oddUser = data;
    oddUser["userType"] = "returning";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no identifier", formBody({{"eventData", data.dump()}})},
        {"identifier with letters", formBody({{"emailEventId", "2025abc"}, {"eventData", data.dump()}})},
        {"eventData not JSON", formBody({{"emailEventId", "20250101789012345678910"}, {"eventData", "{"}})},
        {"eventData without localCode",
         formBody({{"emailEventId", "20250101789012345678910"},
                   {"eventData", json{{"userType", "new"}, {"attStatus", "x"}}.dump()}})},
        {"unknown user type",
         formBody({{"emailEventId", "20250101789012345678910"}, {"eventData", oddUser.dump()}})},
    };
    for (const auto& [what, text] : cases) {
        expectJsonError(client(shared().port())
                            .Post("/api/user/email-event-info", text, "application/x-www-form-urlencoded"),
                        400, what);
    }
}

}  // namespace
}  // namespace refserver::test
