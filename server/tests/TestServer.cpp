#include "TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <pqxx/pqxx>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "Ids.h"

namespace refserver::test {

namespace {

std::unique_ptr<TestServer> gShared;

// The operator's secret of each running test server, by port.
std::mutex gSecretsMutex;
std::map<int, std::string> gSecrets;

std::string secretFor(int port) {
    std::lock_guard lock(gSecretsMutex);
    const auto found = gSecrets.find(port);
    return found == gSecrets.end() ? std::string() : found->second;
}

bool isAdminPath(const std::string& path) {
    return path.rfind("/admin/", 0) == 0;
}

class SharedServerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { gShared = std::make_unique<TestServer>(TestServer::Config{}); }
    void TearDown() override { gShared.reset(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SharedServerEnvironment);

// Generation runs the image pipeline for real; sanitizer builds are several times slower.
constexpr auto kStatusDeadline = std::chrono::seconds(180);

}  // namespace

std::filesystem::path makeTempDir(const std::string& prefix) {
    const auto dir = std::filesystem::temp_directory_path() / (prefix + "-" + randomHex(6));
    std::filesystem::create_directories(dir);
    return dir;
}

bool usingPostgres() {
    const char* value = std::getenv("LUMORA_POSTGRES");
    return value != nullptr && *value != '\0';
}

namespace {

std::string databaseName(const std::filesystem::path& dataDir) {
    std::string name = "t_";
    for (char c : dataDir.filename().string()) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    }
    return name.substr(0, 60);
}

}  // namespace

std::string databaseFor(const std::filesystem::path& dataDir) {
    if (!usingPostgres()) {
        return {};
    }
    const std::string server = std::getenv("LUMORA_POSTGRES");
    const std::string name = databaseName(dataDir);
    try {
        pqxx::connection admin(server);
        pqxx::nontransaction tx(admin);
        if (tx.exec_params("SELECT 1 FROM pg_database WHERE datname = $1", name).empty()) {
            tx.exec("CREATE DATABASE " + tx.quote_name(name));
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot create the test database " << name << ": " << e.what();
    }
    return server + " dbname=" + name;
}

void dropDatabaseFor(const std::filesystem::path& dataDir) {
    if (!usingPostgres()) {
        return;
    }
    try {
        pqxx::connection admin(std::getenv("LUMORA_POSTGRES"));
        pqxx::nontransaction tx(admin);
        tx.exec("DROP DATABASE IF EXISTS " + tx.quote_name(databaseName(dataDir)) + " WITH (FORCE)");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot drop the test database: " << e.what();
    }
}

TestServer::TestServer(Config config)
    : clock_(config.clock ? config.clock : std::make_shared<ManualClock>()),
      dataDir_(config.dataDir.empty() ? makeTempDir("refserver-test") : config.dataDir),
      keepDataDir_(config.keepDataDir) {
    ServerOptions options;
    options.port = 0;
    options.dataDir = dataDir_;
    options.stageSeconds = config.stageSeconds;
    options.clock = config.processClock ? config.processClock : clock_;
    options.followDatabaseClock = config.processClock != nullptr;
    options.workerPaused = config.workerPaused;
    options.threads = config.threads;
    options.headerSeconds = config.headerSeconds;
    options.role = config.role;
    options.taskSeconds = config.taskSeconds;
    options.database = databaseFor(dataDir_);
    server_ = std::make_unique<ReferenceServer>(options);
    const auto error = server_->start();
    if (error) {
        ADD_FAILURE() << "the server did not start: " << *error;
        return;
    }
    if (server_->port() > 0) {
        std::lock_guard lock(gSecretsMutex);
        gSecrets[server_->port()] = server_->operatorSecret();
    }
}

TestServer::~TestServer() {
    stop();
    server_.reset();
    if (!keepDataDir_) {
        dropDatabaseFor(dataDir_);
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }
}

void TestServer::stop() {
    if (server_) {
        {
            std::lock_guard lock(gSecretsMutex);
            gSecrets.erase(server_->port());
        }
        server_->stop();
    }
}

TestServer& shared() {
    return *gShared;
}

httplib::Client client(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    c.set_read_timeout(60);
    c.set_write_timeout(60);
    return c;
}

httplib::Client adminClient(int port) {
    httplib::Client c = client(port);
    c.set_bearer_token_auth(secretFor(port));
    return c;
}

namespace {

// Sends raw bytes and reads what comes back: everything, or only the first line.
std::string exchange(int port, const std::string& bytes, bool halfClose, int timeoutSeconds,
                     bool firstLineOnly) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{timeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (halfClose) {
            ::shutdown(fd, SHUT_WR);
        }
        char buffer[4096];
        for (ssize_t n; !(firstLineOnly && answer.find("\r\n") != std::string::npos) &&
                        (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return firstLineOnly ? answer.substr(0, answer.find("\r\n")) : answer;
}

}  // namespace

std::string rawExchange(int port, const std::string& bytes) {
    return exchange(port, bytes, true, 15, false);
}

std::string rawStatusLine(int port, const std::string& request, int timeoutSeconds) {
    return exchange(port, request, false, timeoutSeconds, true);
}

json body(const httplib::Result& result) {
    if (!result) {
        return json();
    }
    json value = json::parse(result->body, nullptr, false);
    return value.is_discarded() ? json() : value;
}

void expectJsonError(const httplib::Result& result, int status, const std::string& what) {
    ASSERT_TRUE(result) << what << ": no answer (" << httplib::to_string(result.error()) << ")";
    EXPECT_EQ(result->status, status) << what << ": " << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << what;
    const json answer = body(result);
    ASSERT_TRUE(answer.is_object()) << what << ": " << result->body;
    ASSERT_TRUE(answer.contains("code") && answer["code"].is_number_integer()) << what;
    EXPECT_NE(answer["code"].get<int>(), 0) << what;
    EXPECT_TRUE(answer.contains("message") && answer["message"].is_string()) << what;
}

std::string makeJpeg(int width, int height, int seed) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    const double cx = width * 0.5;
    const double cy = height * 0.45;
    const double rx = width * 0.22;
    const double ry = height * 0.3;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            const double dx = (x - cx) / rx;
            const double dy = (y - cy) / ry;
            if (dx * dx + dy * dy < 1.0) {
                p[0] = static_cast<unsigned char>(200 + (seed * 7) % 40);
                p[1] = static_cast<unsigned char>(150 + (seed * 11) % 40);
                p[2] = static_cast<unsigned char>(120 + (seed * 13) % 40);
            } else {
                p[0] = static_cast<unsigned char>((x * 255 / width + seed * 37) % 256);
                p[1] = static_cast<unsigned char>((y * 255 / height + seed * 53) % 256);
                p[2] = static_cast<unsigned char>((seed * 91) % 256);
            }
        }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0);
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

std::optional<std::pair<int, int>> jpegSize(const std::string& bytes) {
    tjhandle handle = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    const int rc = tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<unsigned long>(bytes.size()), &width, &height,
                                       &subsampling, &colorspace);
    tjDestroy(handle);
    if (rc != 0) {
        return std::nullopt;
    }
    return std::make_pair(width, height);
}

std::string deviceForTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') {
            c = '_';
        }
    }
    return "dev-" + name.substr(0, 100) + "-" + randomHex(3);
}

httplib::Result Api::get(const std::string& path) const {
    return (isAdminPath(path) ? adminClient(port_) : client(port_)).Get(path);
}

json Api::getJson(const std::string& path) const {
    const auto result = get(path);
    EXPECT_TRUE(result) << path;
    if (result) {
        EXPECT_EQ(result->status, 200) << path << ": " << result->body;
    }
    return body(result);
}

json Api::postJson(const std::string& path, const json& value) const {
    const auto result =
        (isAdminPath(path) ? adminClient(port_) : client(port_)).Post(path, value.dump(), "application/json");
    EXPECT_TRUE(result) << path;
    return body(result);
}

std::string Api::token(const std::string& device) const {
    const json answer =
        getJson("/interaiimg/api/filepicker/token?imei=" + device + "&mimeHint=image/jpeg&client=mobile");
    EXPECT_EQ(answer.value("code", -1), 0) << answer;
    return answer["data"].value("token", "");
}

std::string Api::upload(const std::string& device, const std::string& jpeg) const {
    httplib::Headers headers = {{"Authorization", token(device)}};
    const auto result = client(port_).Post("/ai-home/file/new", headers, jpeg, "image/jpeg");
    EXPECT_TRUE(result && result->status == 200) << (result ? result->body : "no answer");
    return body(result).value("url", "");
}

std::string Api::submitSticker(const std::string& device, const std::string& jpeg) const {
    const std::string url = upload(device, jpeg);
    httplib::Params params = {{"imei", device},     {"client", "mobile"},    {"modelId", "sticker-pop"},
                              {"style", "pop art"}, {"prompt", "a girl,4k"}, {"srcUrl", url}};
    const json answer = body(client(port_).Post("/interaiimg/api/sticker/generate", params));
    EXPECT_EQ(answer.value("code", -1), 0) << answer;
    return answer.contains("data") ? answer["data"].value("processId", "") : "";
}

std::string Api::submitHug(const std::string& device, const std::string& first,
                           const std::string& second) const {
    const std::string a = upload(device, first);
    const std::string b = upload(device, second);
    httplib::MultipartFormDataItems items = {{"imei", device, "", ""},
                                             {"modelId", "hug-warm", "", ""},
                                             {"faces", a, "", ""},
                                             {"faces", b, "", ""}};
    const json answer = body(client(port_).Post("/interaiimg/api/hug/generate", items));
    EXPECT_EQ(answer.value("code", -1), 0) << answer;
    return answer.contains("data") ? answer["data"].value("processId", "") : "";
}

std::string Api::submitBaby(const std::string& device, bool batch, const std::string& father,
                            const std::string& mother) const {
    httplib::MultipartFormDataItems items = {{"imei", device, "", ""},
                                             {"gender", "FEMALE", "", ""},
                                             {"race", "afro-descendant", "", ""},
                                             {"fatherImage", father, "avatar.jpg", "image/jpeg"},
                                             {"motherImage", mother, "avatar.jpg", "image/jpeg"}};
    const std::string path =
        batch ? "/interaiimg/api/baby/batch-generate-age" : "/interaiimg/api/baby/generate";
    const json answer = body(client(port_).Post(path, items));
    EXPECT_EQ(answer.value("code", -1), 0) << answer;
    const char* key = batch ? "batchProcessId" : "processId";
    return answer.contains("data") ? answer["data"].value(key, "") : "";
}

json Api::status(const std::string& kindPath, const std::string& id, const std::string& device,
                 bool detail) const {
    return getJson(kindPath + "/" + id + "?imei=" + device + "&detail=" + (detail ? "true" : "false"));
}

json Api::waitForStatus(const std::string& kindPath, const std::string& id, const std::string& device,
                        const std::set<std::string>& finals) const {
    const auto deadline = std::chrono::steady_clock::now() + kStatusDeadline;
    json data;
    while (std::chrono::steady_clock::now() < deadline) {
        const json answer = status(kindPath, id, device, false);
        if (!answer.is_object() || answer.value("code", -1) != 0) {
            ADD_FAILURE() << "status answer " << answer;
            return json();
        }
        data = answer["data"];
        if (finals.count(data.value("processStatus", ""))) {
            return data;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "task " << id << " did not reach a final status; last " << data;
    return data;
}

json Api::adminTask(const std::string& id) const {
    const json answer = getJson("/admin/tasks?limit=10000");
    for (const auto& task : answer["data"]["tasks"]) {
        if (task["processId"] == id) {
            return task;
        }
    }
    return json();
}

json Api::waitForOutcome(const std::string& id) const {
    const auto deadline = std::chrono::steady_clock::now() + kStatusDeadline;
    json task;
    while (std::chrono::steady_clock::now() < deadline) {
        task = adminTask(id);
        if (task.is_object() && task["outcome"] != "pending") {
            return task;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "task " << id << " is still pending: " << task;
    return task;
}

}  // namespace refserver::test
