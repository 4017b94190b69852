// Hostile clients and failing storage: bodies bounded whatever their framing, the operator's secret,
// crafted photos, storage errors answered as errors, purges that never hold the process, and the data
// directory shared safely between processes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>
#include <pqxx/pqxx>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "CraftedJpegs.h"
#include "TestServer.h"
#include "pipeline/JpegCodec.h"

namespace refserver::test {
namespace {

constexpr const char* kSticker = "/interaiimg/api/sticker/status";

// A chunked body of `size` bytes of `fill`, sent as it is asked for.
httplib::Result postChunked(int port, const std::string& path, std::size_t size, const std::string& type,
                            const httplib::Headers& headers = {}) {
    // Passing a content provider with no length makes httplib send the body with chunked transfer
    // encoding, so the server sees no Content-Length and has to count the bytes itself. The
    // provider is called again and again. Each call writes one block and adds it to `sent`. For
    // example, a size of (4 << 20) + 1 = 4194305 goes out as 64 blocks of 65536 bytes and then one
    // block of 1 byte.
    return client(port).Post(
        path, headers,
        [size, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            // Each block holds at most 64 KiB and never more than what is left. Because `sent`
            // never passes `size`, the subtraction cannot wrap.
            const std::string block(std::min<std::size_t>(64u << 10, size - sent), 'a');
            sent += block.size();
            sink.write(block.data(), block.size());
            // `done()` ends the chunked body. Until it is called, httplib keeps calling the
            // provider, which would then write empty blocks.
            if (sent >= size) {
                sink.done();
            }
            // Returning true tells httplib to keep going. Returning false would abort the request.
            return true;
        },
        type.c_str());
}

// Each endpoint is tested two ways with a body one byte over its limit. The first way is chunked,
// so the limit must be enforced while reading. The second is a bare Content-Length, so the limit
// must be enforced from the header alone. Telemetry posts allow 4 MiB, pixel, email and sticker
// posts allow 64 KiB, and the operator config allows 1 MiB.
TEST(BodyLimits, EachEndpointBoundsItsBodyWhateverTheFraming) {
    const int port = shared().port();
    struct Case {
        std::string path;
        std::string type;
        // This is always limit + 1. For example, (64 << 10) + 1 = 65537 for a 64 KiB endpoint.
        std::size_t size;  // just over the endpoint's limit
    };
    const std::vector<Case> cases = {
        {"/sdk-log", "application/x-www-form-urlencoded", (4u << 20) + 1},
        {"/monitor/api-monitor", "multipart/form-data; boundary=QVRMBoundary", (4u << 20) + 1},
        {"/intermarket/api/tiktok-pixel/event-track?keyfrom=k&branch=b", "application/json", (64u << 10) + 1},
        {"/intermarket/api/fb-pixel/event-track", "application/json", (64u << 10) + 1},
        {"/api/user/email-event-info", "application/x-www-form-urlencoded", (64u << 10) + 1},
        {"/interaiimg/api/sticker/generate", "application/x-www-form-urlencoded", (64u << 10) + 1},
        {"/admin/remote-config", "application/json", (1u << 20) + 1},
    };
    for (const auto& c : cases) {
        httplib::Headers headers;
        // `rfind(prefix, 0) == 0` is a prefix test. Operator paths get the Bearer secret so that
        // the refusal is about size and not about authorization.
        if (c.path.rfind("/admin/", 0) == 0) {
            headers.emplace("Authorization", "Bearer " + shared().server().operatorSecret());
        }
        // A chunked body over the limit must be answered with a JSON error carrying 413. The label
        // names the path in any failure message.
        expectJsonError(postChunked(port, c.path, c.size, c.type, headers), 413, "chunked " + c.path);
        // A declared length over the limit is refused before any of the body is sent.
        std::string request = "POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.type +
                              "\r\nContent-Length: " + std::to_string(c.size) + "\r\n";
        // The raw request carries the same headers as the chunked one, so the operator case is
        // also authorized here.
        for (const auto& [name, value] : headers) {
            request += name + ": " + value + "\r\n";
        }
        // Only the head is sent, ending with its blank line and followed by no body. A 413 status
        // line therefore proves the refusal came from the declared length.
        EXPECT_EQ(rawStatusLine(port, request + "\r\n"), "HTTP/1.1 413 Payload Too Large") << c.path;
    }
    // The two photo limits: one upload, two photos of a baby.
    const std::string token = Api(port).token(deviceForTest());
    // The upload limit is 10 MiB, so (10 << 20) + 1 = 10485761 is one byte over.
    EXPECT_EQ(rawStatusLine(port, "POST /ai-home/file/new HTTP/1.1\r\nHost: x\r\nAuthorization: " + token +
                                      "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                      std::to_string((10u << 20) + 1) + "\r\n\r\n"),
              "HTTP/1.1 413 Payload Too Large");
    // The baby endpoint allows 20 MiB plus 64 KiB, so it is probed at 20971520 + 65536 + 1 =
    // 21037057 bytes.
    EXPECT_EQ(rawStatusLine(port,
                            "POST /interaiimg/api/baby/generate HTTP/1.1\r\nHost: x\r\nContent-Type: "
                            "multipart/form-data; boundary=b\r\nContent-Length: " +
                                std::to_string((20u << 20) + (64u << 10) + 1) + "\r\n\r\n"),
              "HTTP/1.1 413 Payload Too Large");
    // After all these refused bodies, the shared server still answers an ordinary request.
    EXPECT_EQ(Api(port).getJson("/remote-config").is_object(), true);
}

// Each request declares more body than it sends. A chunk size line of 10000 is hex, meaning 65536
// bytes, yet at most 4096 follow, and Content-Length 100000 is followed by one byte. Any status
// line that comes back was therefore decided from the headers alone, without waiting for the rest.
TEST(BodyLimits, RequestsAreAnsweredWithoutWaitingForBodiesTheyWillNotUse) {
    const int port = shared().port();
    struct Case {
        std::string what;
        std::string request;  // sent, then the connection stays open as if more were coming
        std::string status;
    };
    // This head is left open, without its blank line, so each case can add its own Authorization
    // header or none before ending it.
    const std::string chunkedUpload =
        "POST /ai-home/file/new HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: "
        "chunked\r\n";
    // The expected codes show the order of checks. Authorization, content type, missing or
    // conflicting framing, method and route are all judged before a body is read.
    const std::vector<Case> cases = {
        {"chunked upload with an unknown token",
         chunkedUpload + "Authorization: 0123456789abcdef0123456789abcdef\r\n\r\n10000\r\n" +
             std::string(4096, '\xff'),
         "HTTP/1.1 401 Unauthorized"},
        {"chunked upload without a token", chunkedUpload + "\r\n10000\r\n" + std::string(4096, '\xff'),
         "HTTP/1.1 401 Unauthorized"},
        {"chunked operator post without the secret",
         "POST /admin/remote-config HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
         "chunked\r\n\r\n10000\r\n{",
         "HTTP/1.1 401 Unauthorized"},
        {"pixel event as text",
         "POST /intermarket/api/fb-pixel/event-track HTTP/1.1\r\nHost: x\r\nContent-Type: "
         "text/plain\r\nContent-Length: 100000\r\n\r\n{",
         "HTTP/1.1 415 Unsupported Media Type"},
        {"post without a length", "POST /sdk-log HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"chunked body on a DELETE",
         "DELETE /interaiimg/api/homepage/img/boards/x?imei=d HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
         "chunked\r\n\r\n10000\r\nx",
         "HTTP/1.1 413 Payload Too Large"},
        {"chunked body to an unknown endpoint",
         "POST /nowhere HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\nx",
         "HTTP/1.1 404 Not Found"},
        {"two framings",
         "POST /sdk-log HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
    };
    // `what` labels each case in failure output.
    for (const auto& c : cases) {
        EXPECT_EQ(rawStatusLine(port, c.request, 5), c.status) << c.what;
    }
}

// The server gets a one-second header deadline and only two worker threads. The two dribbling
// clients occupy both threads, so the final request can only be answered if the deadline frees
// them.
TEST(SlowClients, AConnectionThatDribblesItsHeadersIsClosedAtTheDeadline) {
    // Two threads, both taken by clients that send a byte of their headers every 200 ms.
    TestServer server({.headerSeconds = 1, .threads = 2});
    const int port = server.port();
    // Each future yields how long its client was held. The value stays -1 if connect failed, and
    // that fails the `> 0` check below.
    std::vector<std::future<double>> slow;
    for (int i = 0; i < 2; ++i) {
        slow.push_back(std::async(std::launch::async, [port] {
            // A raw socket is used because the request must go out one byte at a time. The headers
            // are never finished.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const auto start = std::chrono::steady_clock::now();
            double heldSeconds = -1;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                // The head has no terminating blank line: 29 + 9 + 8 + 100 = 146 bytes. At 200 ms
                // a byte, that comes to the 29 s mentioned below.
                const std::string request =
                    "GET /remote-config HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 'a');
                for (char c : request) {
                    // MSG_NOSIGNAL makes a send on a connection the server closed return an error
                    // instead of raising SIGPIPE in the test process.
                    if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
                        break;
                    }
                    // A non-blocking recv returning 0 means the server closed the connection. A
                    // return of -1 (nothing to read yet) lets the dribbling continue.
                    char probe = 0;
                    if (::recv(fd, &probe, 1, MSG_DONTWAIT) == 0) {
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                // The time is measured from before connect until the loop stopped, either because
                // the server closed or because the whole head was sent.
                heldSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            ::close(fd);
            return heldSeconds;
        }));
    }
    for (auto& held : slow) {
        // Sending everything would take 29 s; the deadline ends it after about one (checked twice a second).
        const double seconds = held.get();
        // The client must have connected and been cut off well before the 29 s the full head would
        // take.
        EXPECT_GT(seconds, 0.0);
        EXPECT_LT(seconds, 8.0);
    }
    // Once both slow clients are gone, an ordinary request is answered again, so the threads were
    // released.
    EXPECT_TRUE(Api(port).getJson("/remote-config").is_object());
}

// ---- the operator's endpoints ----

TEST(Operator, TheSecretIsAFileOfTheOwnerOnly) {
    // The operator secret lives as a file in the data directory under `kOperatorSecretFile`.
    const auto path = shared().dataDir() / kOperatorSecretFile;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner's read and write bits may be set. Any group or other bit fails the check.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, shared().server().operatorSecret());
    // The first line of the file must equal the secret the running server holds, and be 64
    // characters long.
    EXPECT_EQ(line.size(), 64u);
}

// Operator endpoints need "Bearer <secret>". A missing, wrong or unprefixed secret gets 401. With
// the right secret, a Host that is not a loopback name gets 403. A 403 therefore means the secret
// was accepted and only the host was refused.
TEST(Operator, SwitchesNeedTheSecretAndALoopbackHost) {
    const int port = shared().port();
    const std::string secret = shared().server().operatorSecret();
    // This snapshot lets the test prove afterwards that no refused post changed the configuration.
    const json before = Api(port).getJson("/remote-config");
    struct Case {
        std::string what;
        httplib::Headers headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"no secret", {}, 401},
        {"wrong secret", {{"Authorization", "Bearer " + std::string(64, '0')}}, 401},
        {"secret without the scheme", {{"Authorization", secret}}, 401},
        {"rebound name",
         {{"Authorization", "Bearer " + secret}, {"Host", "evil.example:" + std::to_string(port)}},
         403},
        {"name that only starts like a loopback one",
         {{"Authorization", "Bearer " + secret}, {"Host", "127.0.0.1.evil.example"}},
         403},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh client, so no connection state carries over between cases.
        auto http = client(port);
        // A cross-site form post: text/plain, no preflight.
        expectJsonError(
            http.Post("/admin/remote-config", c.headers, R"({"iOS_version_update_list": {}})", "text/plain"),
            c.status, c.what);
        // Reads are guarded too: listing tasks needs the same secret and host as changing
        // settings.
        expectJsonError(http.Get("/admin/tasks", c.headers), c.status, c.what);
        expectJsonError(
            http.Post("/admin/faults", c.headers, R"({"path": "/lookup", "mode": "drop"})", "text/plain"),
            c.status, c.what);
    }
    // The configuration is unchanged and no fault was registered, so none of the refused posts
    // took effect.
    EXPECT_EQ(Api(port).getJson("/remote-config"), before);
    EXPECT_TRUE(Api(port).getJson("/admin/faults")["data"]["faults"].empty());
    // These three Host forms must be accepted through `adminClient`: a bare IPv4 address,
    // localhost with a port, and a bracketed IPv6 address with a port.
    for (const std::string host : {"127.0.0.1", "localhost:8080", "[::1]:80"}) {
        const auto answer = adminClient(port).Get("/admin/faults", {{"Host", host}});
        ASSERT_TRUE(answer) << host;
        EXPECT_EQ(answer->status, 200) << host << ": " << answer->body;
    }
}

// Pixel endpoints answer 415 to text, form and multipart bodies, even when the text is valid JSON.
// None of those posts may add a stored event.
TEST(Operator, PixelEndpointsTakeOnlyJson) {
    const Api api(shared().port());
    // The large limit keeps the listing from being cut short, so the count before and after is
    // comparable.
    const auto before = api.getJson("/admin/pixel?limit=10000")["data"]["events"].size();
    auto http = client(shared().port());
    const std::string event = R"({"event": "CompleteRegistration", "fbp": "x"})";
    for (const char* type :
         {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=a"}) {
        expectJsonError(http.Post("/intermarket/api/fb-pixel/event-track", event, type), 415, type);
        expectJsonError(http.Post("/intermarket/api/tiktok-pixel/event-track?keyfrom=k&branch=b", "[]", type),
                        415, type);
    }
    // The count is unchanged, so no refused post was stored.
    EXPECT_EQ(api.getJson("/admin/pixel?limit=10000")["data"]["events"].size(), before);
}

// ---- crafted photos ----

TEST(CraftedPhotos, AreRefusedWhenTheyArrive) {
    // The test photos are crafted two ways. One is a progressive JPEG with many scans. The other
    // is a small JPEG whose header declares 32000 x 32000.
    const int port = shared().port();
    const std::string device = deviceForTest();
    const std::string manyScans = trial::progressiveJpeg(512, 512, true);
    const std::string huge = trial::withDeclaredSize(makeJpeg(64, 64, 5), 32000, 32000);
    // This stops the test early if the declared-size rewrite produced nothing to send.
    ASSERT_FALSE(huge.empty());
    // This precondition makes sure the codec itself refuses the many-scan photo, so the 415
    // expected below comes from that refusal.
    ASSERT_TRUE(std::holds_alternative<JpegRefusal>(inspectJpeg(manyScans)));
    struct Case {
        std::string what;
        std::string jpeg;
        int status;
    };
    // A declared size too large is answered 413. Too many scans is answered 415. Both the upload
    // endpoint and the baby endpoint must refuse each photo.
    for (const auto& c : {Case{"32000 x 32000 declared", huge, 413}, Case{"128 scans", manyScans, 415}}) {
        const auto upload = client(port).Post(
            "/ai-home/file/new", {{"Authorization", Api(port).token(device)}}, c.jpeg, "image/jpeg");
        expectJsonError(upload, c.status, "upload of " + c.what);
        // A refused upload must not hand out a file URL.
        EXPECT_FALSE(body(upload).contains("url"));
        // The crafted photo is the father image and the mother image is a valid 200 x 200 JPEG, so
        // only the crafted part can cause the refusal.
        httplib::MultipartFormDataItems items = {
            {"imei", device, "", ""},
            {"gender", "FEMALE", "", ""},
            {"race", "asian", "", ""},
            {"fatherImage", c.jpeg, "a.jpg", "image/jpeg"},
            {"motherImage", makeJpeg(200, 200, 6), "b.jpg", "image/jpeg"}};
        expectJsonError(client(port).Post("/interaiimg/api/baby/generate", items), c.status,
                        "baby with " + c.what);
    }
    // No board entry exists for this device, so neither refused baby request created a task.
    EXPECT_TRUE(Api(port).getJson("/interaiimg/api/homepage/img/boards?imei=" + device)["data"].empty());
    // Ordinary progressive photos and baseline ones pass.
    EXPECT_FALSE(Api(port).upload(device, trial::progressiveJpeg(512, 512, false)).empty());
    // A baseline JPEG of 1024 x 768 is accepted and gets a URL.
    EXPECT_FALSE(Api(port).upload(device, makeJpeg(1024, 768, 7)).empty());
}

TEST(CraftedPhotos, ATaskThatTakesTooLongFailsAndTheNextOneRuns) {
    // A limit no real picture can meet: the first task fails on time, and the worker goes on.
    TestServer server({.taskSeconds = 0.001});
    const Api api(server.port());
    const std::string device = deviceForTest();
    const std::string first = api.submitSticker(device, makeJpeg(900, 900, 8));
    const std::string second = api.submitSticker(device, makeJpeg(900, 900, 9));
    // Both tasks are checked. The second one finishing shows that the worker was not left stuck by
    // the first timeout.
    for (const auto& id : {first, second}) {
        // The helper waits until the task reaches either terminal status. The assertions below
        // then require FAILED, with a reason containing "longer than".
        const json data = api.waitForStatus(kSticker, id, device, {"SUCCEEDED", "FAILED"});
        EXPECT_EQ(data["processStatus"], "FAILED");
        EXPECT_NE(data.value("failReason", "").find("longer than"), std::string::npos) << data;
    }
}

// ---- failing storage ----

// Makes the test server's storage fail every look-up, and (where it can) brings it back.
class BrokenStorage {
  public:
    // It keeps only the data directory. That directory identifies both the SQLite file and,
    // through `databaseFor`, the PostgreSQL database.
    explicit BrokenStorage(const TestServer& server) : dir_(server.dataDir()) {}
    // On PostgreSQL it blocks and ends connections. On SQLite it drops the tasks and settings
    // tables from lumora.db, so every look-up of those fails from then on.
    void breakIt() {
        if (usingPostgres()) {
            setConnections(false);
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "lumora.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DROP TABLE tasks; DROP TABLE settings;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Only PostgreSQL can be brought back. The dropped SQLite tables and their rows are gone.
    bool canRestore() const { return usingPostgres(); }
    void restore() { setConnections(true); }

  private:
    // Refuses (or allows) connections to the server's database and ends the open ones: what the
    // server sees of a database that stopped (or came back).
    void setConnections(bool allowed) {
        // The database name is the rest of the connection string after its last "dbname=", which
        // is 7 characters long. For example, "host=h dbname=t1" gives "t1".
        const std::string database = databaseFor(dir_);
        const std::string name = database.substr(database.rfind("dbname=") + 7);
        // The administrative connection comes from the LUMORA_POSTGRES environment variable.
        pqxx::connection admin(std::getenv("LUMORA_POSTGRES"));
        pqxx::nontransaction tx(admin);
        // `quote_name` quotes the database name as an identifier, since identifiers cannot be
        // passed as parameters.
        tx.exec("ALTER DATABASE " + tx.quote_name(name) + " WITH ALLOW_CONNECTIONS " +
                (allowed ? "true" : "false"));
        if (!allowed) {
            // ALLOW_CONNECTIONS false only stops new sessions. `pg_terminate_backend` ends the
            // server's pooled sessions that are already open.
            tx.exec_params("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1", name);
        }
    }
    std::filesystem::path dir_;
};

// Before breaking storage, the test stores a config flag and a finished sticker task. With storage
// broken, each look-up must be a 503 with Retry-After: 5, and never a 404, an empty list or
// default settings.
TEST(FailingStorage, LookUpsThatFailAnswer503NeverAbsenceOrDefaults) {
    TestServer server({});
    const Api api(server.port());
    const std::string device = deviceForTest();
    ASSERT_EQ(api.postJson("/admin/remote-config", {{"flag", true}})["code"], 0);
    const std::string id = api.submitSticker(device, makeJpeg(64, 64, 10));
    // Waiting for the outcome makes sure the task's final state is stored before the tables or
    // connections go away.
    api.waitForOutcome(id);

    BrokenStorage storage(server);
    storage.breakIt();
    const std::vector<std::string> paths = {
        std::string(kSticker) + "/" + id + "?imei=" + device,
        "/interaiimg/api/homepage/img/boards?imei=" + device,
        "/remote-config",
    };
    for (const auto& path : paths) {
        const auto answer = api.get(path);
        expectJsonError(answer, 503, path);
        // The header is read only when there is an answer. A missing answer has already been
        // reported by `expectJsonError`.
        if (answer) {
            EXPECT_EQ(answer->get_header_value("Retry-After"), "5") << path;
        }
    }
    // On SQLite the test ends here, because the dropped tables cannot be restored.
    if (!storage.canRestore()) {
        return;
    }
    // Back: every answer is right at once, though each pooled connection died with the database.
    storage.restore();
    // After the restore, the finished task, the one board entry and the stored flag must all come
    // back as they were before storage broke.
    EXPECT_EQ(api.getJson(paths[0])["data"]["processStatus"], "SUCCEEDED");
    EXPECT_EQ(api.getJson(paths[1])["data"].size(), 1u);
    EXPECT_EQ(api.getJson(paths[2]), json({{"flag", true}}));
}

// ---- purges ----

TEST(Purge, ConcurrentPurgesFinishAndTheProcessKeepsAnswering) {
    // Twelve operator purges run at once on the shared server. While they run, a public read must
    // still be answered, and afterwards each purge must have returned 200.
    const int port = shared().port();
    std::vector<std::future<int>> purges;
    for (int i = 0; i < 12; ++i) {
        purges.push_back(std::async(std::launch::async, [port] {
            const auto answer = adminClient(port).Post("/admin/purge", "{}", "application/json");
            // A failed transport yields -1, which then fails the 200 check.
            return answer ? answer->status : -1;
        }));
    }
    EXPECT_TRUE(Api(port).getJson("/remote-config").is_object());
    for (auto& purge : purges) {
        EXPECT_EQ(purge.get(), 200);
    }
}

// While another session holds the purge advisory lock, a new server on the same database must
// still start and answer requests. Its first purge must not finish until that lock is released.
TEST(Purge, AStartDoesNotWaitForAPurgeElsewhere) {
    if (!usingPostgres()) {
        GTEST_SKIP() << "processes share a purge lock on PostgreSQL only";
    }
    const auto dir = makeTempDir("refserver-purge-held");
    // Another process's purge holds the lock.
    pqxx::connection other(databaseFor(dir));
    // `pg_advisory_lock` is held by the session, so it stays held across the statements sent on
    // this nontransaction connection until the unlock.
    pqxx::nontransaction tx(other);
    tx.exec("SELECT pg_advisory_lock(hashtext('purge'))");
    // The server is given the same data directory, so `databaseFor(dir)` points it at the database
    // where the lock is held.
    TestServer server({.dataDir = dir});
    EXPECT_TRUE(Api(server.port()).getJson("/remote-config").is_object());
    // Within 200 ms the first purge has not finished, because it is waiting on the lock.
    EXPECT_FALSE(server.server().waitFirstPurge(std::chrono::milliseconds(200)));
    tx.exec("SELECT pg_advisory_unlock(hashtext('purge'))");
    // Once the lock is released, the first purge completes within the 30 s allowed.
    EXPECT_TRUE(server.server().waitFirstPurge(std::chrono::seconds(30)));
}

// ---- telemetry ----

TEST(Telemetry, CollectedTelemetryIsDeletedAfterItsRetention) {
    TestServer server({});
    // The purge after the start would otherwise count what it deletes once the clock has moved on.
    ASSERT_TRUE(server.server().waitFirstPurge(std::chrono::seconds(30)));
    const Api api(server.port());
    // This is one log batch with one record, identified by its event_id so the listings below can
    // find it.
    const json document = {{"batchLog", {{{"event_id", "retention_check"}, {"uts", "1"}}}},
                           {"sdk", {{"userid", "null"}}}};
    // The form carries three fields: `sfv`, `s` (the JSON document) and `encode`. It is sent as
    // url-encoded form data.
    const std::string form =
        httplib::detail::params_to_query_str({{"sfv", "1.1"}, {"s", document.dump()}, {"encode", "1"}});
    // A code of 0 means the log batch was accepted and stored.
    ASSERT_EQ(body(client(server.port()).Post("/sdk-log", form, "application/x-www-form-urlencoded"))["code"],
              0);
    ASSERT_EQ(body(client(server.port())
                       .Post("/intermarket/api/fb-pixel/event-track", R"({"event": "CompleteRegistration"})",
                             "application/json"))["code"],
              0);
    // At 29 days nothing is old enough. At 29 + 2 = 31 days all four rows go. The retention
    // therefore falls between 29 and 31 days.
    server.clock().advanceSeconds(29 * 24 * 3600);
    EXPECT_EQ(api.postJson("/admin/purge", json::object())["data"]["telemetry"], 0);
    server.clock().advanceSeconds(2 * 24 * 3600);
    EXPECT_EQ(api.postJson("/admin/purge", json::object())["data"]["telemetry"],
              4);  // batch, record, request, event
    // The log batch and its record are gone from the analytics listing.
    EXPECT_TRUE(api.getJson("/admin/analytics?event=retention_check")["data"]["batches"].empty());
    EXPECT_TRUE(api.getJson("/admin/analytics?event=retention_check")["data"]["records"].empty());
    // The pixel event is gone from its listing as well.
    EXPECT_TRUE(api.getJson("/admin/pixel")["data"]["events"].empty());
}

TEST(Telemetry, OperatorListingsAreBoundedInBytes) {
    TestServer server({});
    const Api api(server.port());
    // Four batches of 3.5 MiB: a listing holds what fits in 8 MiB (the row that crosses it included).
    const std::string filler(3500u << 10, 'x');
    const json document = {{"batchLog", {{{"event_id", "bulk"}, {"uts", "1"}, {"ex", {{"value", filler}}}}}},
                           {"sdk", {{"userid", "null"}}}};
    const std::string form =
        httplib::detail::params_to_query_str({{"sfv", "1.1"}, {"s", document.dump()}, {"encode", "1"}});
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(
            body(client(server.port()).Post("/sdk-log", form, "application/x-www-form-urlencoded"))["code"],
            0);
    }
    const json first = api.getJson("/admin/analytics?limit=100")["data"];
    ASSERT_EQ(first["batches"].size(), 3u);
    EXPECT_EQ(first["records"].size(), 3u);
    // The last batch id is the cursor for the next page, passed as `afterBatch`.
    const auto last = first["batches"].back()["id"].get<std::int64_t>();
    // The page after that id holds exactly the fourth batch.
    EXPECT_EQ(api.getJson("/admin/analytics?limit=100&afterBatch=" + std::to_string(last))["data"]["batches"]
                  .size(),
              1u);
}

// Bytes the server's database holds (SQLite: its pages in use; PostgreSQL: the database's size).
std::int64_t databaseBytes(const TestServer& server) {
    if (usingPostgres()) {
        pqxx::connection connection(databaseFor(server.dataDir()));
        pqxx::nontransaction tx(connection);
        return tx.exec("SELECT pg_database_size(current_database())")[0][0].as<std::int64_t>();
    }
    sqlite3* db = nullptr;
    std::int64_t bytes = -1;
    // The file is opened read-only, so measuring cannot change what the server's database holds.
    if (sqlite3_open_v2((server.dataDir() / "lumora.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        // This is in-use pages times page size. For example, 1000 pages with 100 on the freelist
        // at 4096 bytes each gives 900 x 4096 = 3686400.
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT page_count FROM pragma_page_count) - (SELECT freelist_count FROM "
                           "pragma_freelist_count), (SELECT page_size FROM pragma_page_size)",
                           -1, &q, nullptr);
        // If preparing the statement failed, `q` stays null and the result stays -1.
        if (q != nullptr && sqlite3_step(q) == SQLITE_ROW) {
            bytes = sqlite3_column_int64(q, 0) * sqlite3_column_int64(q, 1);
        }
        sqlite3_finalize(q);
    }
    // The handle is closed whether or not the open succeeded, since SQLite can hand back a handle
    // even when opening fails.
    sqlite3_close(db);
    return bytes;
}

// Text that no compression shrinks much: the databases store it as it is.
std::string incompressibleText(std::size_t size) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text(size, 'a');
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (char& c : text) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = kAlphabet[state % 62];
    }
    return text;
}

// A body of about 3 MiB must grow the database by 90% to 130% of its own size. For a 3.15 MB body,
// that means roughly 2.83 to 4.09 MB. A second copy, such as the raw body plus its parsed record
// each holding the filler, would come to about 6.3 MB and fail the check.
TEST(Telemetry, EachBatchIsStoredOnce) {
    TestServer server({});
    const Api api(server.port());
    const std::string filler = incompressibleText(3u << 20);
    // A log batch of one large record, and a monitor batch of one large event.
    const json document = {{"batchLog", {{{"event_id", "large"}, {"uts", "1"}, {"ex", {{"value", filler}}}}}},
                           {"sdk", {{"userid", "null"}}}};
    const std::string log =
        httplib::detail::params_to_query_str({{"sfv", "1.1"}, {"s", document.dump()}, {"encode", "1"}});
    // The monitor event carries the same filler in its `failMessage`, so the monitor body is about
    // as large as the log body.
    const json event = {{"api", "large"},     {"responseTime", 1}, {"startTime", 1},
                        {"result", "Failed"}, {"network", "WIFI"}, {"failMessage", filler}};
    // The multipart body is built by hand. Each field is one part under the QVRMBoundary boundary,
    // and the body ends with the closing delimiter. There is no space after "Content-Disposition:"
    // or after ";" in the content type, so the parser must accept both spellings.
    std::string monitor;
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"batchLog", json::array({event}).dump()},
                                                          {"vendor", "Appstore"},
                                                          {"deviceid", ""},
                                                          {"idfa", "ID"},
                                                          {"product", "pictavo"},
                                                          {"mid", "1"},
                                                          {"keyfrom", "k"},
                                                          {"model", "m"}}) {
        monitor +=
            "--QVRMBoundary\r\nContent-Disposition:form-data;name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    monitor += "--QVRMBoundary--";
    struct Case {
        const char* path;
        // A reference is safe here because `log` and `monitor` outlive the loop.
        const std::string& body;
        const char* type;
    };
    for (const Case& c :
         {Case{"/sdk-log", log, "application/x-www-form-urlencoded"},
          Case{"/monitor/api-monitor", monitor, "multipart/form-data;boundary=QVRMBoundary"}}) {
        // This is measured right before the post, so the growth counts only this one body.
        const std::int64_t before = databaseBytes(server);
        ASSERT_EQ(body(client(server.port()).Post(c.path, c.body, c.type))["code"], 0) << c.path;
        const std::int64_t growth = databaseBytes(server) - before;
        EXPECT_GT(growth, static_cast<std::int64_t>(c.body.size()) * 9 / 10) << c.path;
        EXPECT_LT(growth, static_cast<std::int64_t>(c.body.size()) * 13 / 10) << c.path;
    }
    // What the listings show is unchanged: each body as received, each record and event whole.
    const json logs = api.getJson("/admin/analytics?event=large")["data"];
    ASSERT_EQ(logs["records"].size(), 1u);
    EXPECT_EQ(logs["records"][0]["content"]["ex"]["value"], filler);
    EXPECT_EQ(logs["batches"].back()["raw"], log);
    const json monitored = api.getJson("/admin/monitor?api=large")["data"];
    ASSERT_EQ(monitored["events"].size(), 1u);
    EXPECT_EQ(monitored["events"][0]["content"]["failMessage"], filler);
    EXPECT_EQ(monitored["batches"].back()["raw"], monitor);
    // The monitor batch also keeps its form fields apart from the raw body, as shown by the idfa
    // value.
    EXPECT_EQ(monitored["batches"].back()["fields"]["idfa"], "ID");
}

// ---- one data directory, several processes ----

TEST(SharedDirectory, AStartSweepsOnlyStaleTemporaryFiles) {
    // Both temporary files sit under files/. One has a current modification time, as if another
    // process were still writing it. The other is an hour old, as if left behind by a crash. A
    // start must remove only the old one.
    const auto dir = makeTempDir("refserver-temporaries");
    std::filesystem::create_directories(dir / "files");
    const auto fresh = dir / "files" / "0123456789abcdef0123456789abcdef.jpg.4242-aaaa.tmp";
    const auto stale = dir / "files" / "fedcba9876543210fedcba9876543210.jpg.4243-bbbb.tmp";
    std::ofstream(fresh) << "being written by another process";
    std::ofstream(stale) << "left by a crash";
    // Moving the modification time back an hour is what makes this file count as stale.
    std::filesystem::last_write_time(stale,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    TestServer server({.dataDir = dir});
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(stale));
}

// A second server on the SQLite file already used by the shared server must fail to start. Its
// error must mention another process, and the first server must keep answering.
TEST(SharedDirectory, ASecondProcessOnOneSqliteFileRefusesToStart) {
    if (usingPostgres()) {
        GTEST_SKIP() << "PostgreSQL is shared by design";
    }
    ServerOptions options;
    options.dataDir = shared().dataDir();
    options.threads = 2;
    ReferenceServer second(options);
    // `start` returns an error message instead of throwing. An empty result would mean it started.
    const auto error = second.start();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("another process"), std::string::npos) << *error;
    // The first one still has its leases and answers.
    EXPECT_TRUE(Api(shared().port()).getJson("/remote-config").is_object());
}

// Two API-role servers start at the same time on one database and one data directory. Each cover
// row must have exactly one file record with role 'cover' and exactly one file on disk, and there
// must be no duplicates.
TEST(SharedDirectory, ProcessesStartingTogetherDrawEachCoverOnce) {
    if (!usingPostgres()) {
        GTEST_SKIP() << "only PostgreSQL is shared by processes";
    }
    const auto dir = makeTempDir("refserver-covers");
    const std::string database = databaseFor(dir);
    {
        // `keepDataDir` leaves the directory in place, so the files can be counted and then
        // removed by the test itself. Both servers are stopped when the block ends, before the
        // database is dropped.
        auto start = [&] {
            return std::make_unique<TestServer>(
                TestServer::Config{.dataDir = dir, .keepDataDir = true, .role = ServerRole::Api});
        };
        auto first = std::async(std::launch::async, start);
        auto second = std::async(std::launch::async, start);
        const auto a = first.get();
        const auto b = second.get();
        pqxx::connection connection(database);
        pqxx::nontransaction tx(connection);
        const auto covers = tx.exec("SELECT COUNT(*) FROM covers")[0][0].as<std::size_t>();
        const auto records =
            tx.exec("SELECT COUNT(*) FROM files WHERE role = 'cover'")[0][0].as<std::size_t>();
        // This counts every entry in files/, which holds only the drawn covers in this fresh
        // directory.
        const auto onDisk = static_cast<std::size_t>(std::distance(
            std::filesystem::directory_iterator(dir / "files"), std::filesystem::directory_iterator()));
        EXPECT_GT(covers, 0u);
        EXPECT_EQ(records, covers);
        EXPECT_EQ(onDisk, covers);
    }
    dropDatabaseFor(dir);
    std::filesystem::remove_all(dir);
}

// A purge must delete a file that is an hour old and has no record. It must keep a file written a
// moment ago, and a file with a record however old. The result is a count of exactly 1.
TEST(SharedDirectory, APurgeSweepsOldFilesThatHaveNoRecord) {
    TestServer server({});
    ASSERT_TRUE(server.server().waitFirstPurge(std::chrono::seconds(30)));
    const Api api(server.port());
    // The last path segment of the returned URL is the stored file's name under files/.
    const std::string url = api.upload(deviceForTest(), makeJpeg(64, 64, 12));
    const auto files = server.dataDir() / "files";
    const auto recorded = files / url.substr(url.rfind('/') + 1);
    // Left by crashes: a picture written before its task was finished, a file whose delete had committed;
    // and one written a moment ago, whose record may be on its way.
    const auto orphan = files / "00112233445566778899aabbccddeeff.jpg";
    const auto young = files / "ffeeddccbbaa99887766554433221100.jpg";
    std::ofstream(orphan) << "picture";
    std::ofstream(young) << "being recorded";
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(orphan, anHourAgo);
    // The recorded file is aged too, so that only its record, and not its age, keeps it from the
    // purge.
    std::filesystem::last_write_time(recorded, anHourAgo);
    EXPECT_EQ(api.postJson("/admin/purge", json::object())["data"]["files"], 1);
    EXPECT_FALSE(std::filesystem::exists(orphan));
    EXPECT_TRUE(std::filesystem::exists(young));
    // After the purge, the recorded photo is still served at its /files/ path.
    EXPECT_EQ(api.get(url.substr(url.find("/files/")))->status, 200);
}

// A process whose clock runs an hour ahead of the machine's (and so of the database's).
class ClockAhead final : public Clock {
  public:
    // It reports the system time plus 3600000 ms.
    std::int64_t nowMs() const override { return SystemClock().nowMs() + 3600 * 1000; }
};

// A process whose clock runs an hour ahead must still store times from the database's clock. The
// paused worker keeps the task queued, and with 100-second stages it must read IN_QUEUE rather
// than an hour along.
TEST(DatabaseClock, TimesAreTheDatabasesWhateverEachProcessesClock) {
    const auto dir = makeTempDir("refserver-clock");
    {
        TestServer ahead({.stageSeconds = 100,
                          .workerPaused = true,
                          .dataDir = dir,
                          .keepDataDir = true,
                          .processClock = std::make_shared<ClockAhead>()});
        const Api api(ahead.port());
        const std::string device = deviceForTest();
        const std::string id = api.submitSticker(device, makeJpeg(300, 360, 72));
        ASSERT_FALSE(id.empty());
        // `createdMs` must be within a minute of real time and not an hour ahead, so it came from
        // the database.
        EXPECT_LT(std::abs(api.adminTask(id)["createdMs"].get<std::int64_t>() - SystemClock().nowMs()),
                  60000);
        EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "IN_QUEUE");
        if (usingPostgres()) {
            // A task queued through a process whose clock is right is in its first stage for this one too,
            // not an hour late.
            TestServer right({.stageSeconds = 100,
                              .workerPaused = true,
                              .dataDir = dir,
                              .keepDataDir = true,
                              .processClock = std::make_shared<SystemClock>()});
            const std::string other = Api(right.port()).submitSticker(device, makeJpeg(300, 360, 73));
            ASSERT_FALSE(other.empty());
            // The ahead process sees the task from the correct-clock process as still queued and
            // pending. It does not judge it an hour late.
            EXPECT_EQ(api.status(kSticker, other, device, false)["data"]["processStatus"], "IN_QUEUE");
            EXPECT_EQ(api.adminTask(other)["outcome"], "pending");
        }
    }
    dropDatabaseFor(dir);
    std::filesystem::remove_all(dir);
}

// A served photo must carry Cache-Control: private, no-store, so no shared cache may keep a copy.
TEST(Files, PhotosAreNeverKeptBySharedCaches) {
    const Api api(shared().port());
    const std::string url = api.upload(deviceForTest(), makeJpeg(64, 64, 11));
    // The path is cut from "/files/" onward, because the URL returned by upload may include a
    // scheme and host.
    const auto answer = api.get(url.substr(url.find("/files/")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Cache-Control"), "private, no-store");
}

}  // namespace
}  // namespace refserver::test
