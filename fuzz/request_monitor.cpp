// The request monitor on outside input: a monitored request whose answer (status, content type,
// body) is the input, captured by the monitor's URL protocol, turned into an event (attributes, the
// saved error body, the service-status header), stored, serialized and uploaded; the upload's own
// answer is the input too. The serialization rules also see the body read as an event's content.
// Input: the status (two bytes), the content type and the captured body (libFuzzer's
// length-prefixed split), then the upload answer's body.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "Platform/Json.h"
#include "Platform/Services.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "QVRequestMonitor/QVRequestMonitorSerialization.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int status = input.ConsumeIntegralInRange<int>(100, 599);
    const int uploadStatus = input.ConsumeIntegralInRange<int>(100, 599);
    const std::string contentType = input.ConsumeRandomLengthString(128);
    const std::string body = input.ConsumeRandomLengthString(size);
    const std::string uploadAnswer = input.ConsumeRemainingBytesAsString();

    {
        lumora_fuzz::FuzzPlatform fuzz;
        using platform::testing::ScriptedAnswer;
        fuzz.loader->answer("/api/captured", ScriptedAnswer::respond(status, body, contentType));
        fuzz.loader->answer("/monitor/api-monitor", ScriptedAnswer::respond(uploadStatus, uploadAnswer));

        auto& monitor = qvmonitor::QVRequestMonitor::sharedInstance();
        monitor.setMonitoredRequests({{"/api/captured", "captured"}});
        monitor.setMonitorServerAPI("http://127.0.0.1:18080/monitor/api-monitor");
        monitor.setDeviceid("device");
        monitor.setProduct("fuzz");
        monitor.start();
        fuzz.drain();

        platform::UrlRequest request;
        request.url = "http://127.0.0.1:18080/api/captured?x=1";
        const auto& services = platform::services();
        bool done = false;
        auto task = services.urlLoader->load(std::move(request), services.mainQueue,
                                             [&done](platform::UrlResult) { done = true; });
        fuzz.platform.mainQueue->runUntil([&done] { return done; }, std::chrono::seconds(5));
        // Each event is uploaded in groups of three: two more fill the first group.
        for (int i = 0; i < 2; ++i) {
            platform::UrlRequest again;
            again.url = "https://127.0.0.1:18080/api/captured";
            bool finished = false;
            auto more = services.urlLoader->load(std::move(again), services.mainQueue,
                                                 [&finished](platform::UrlResult) { finished = true; });
            fuzz.platform.mainQueue->runUntil([&finished] { return finished; }, std::chrono::seconds(5));
        }
        fuzz.drain();
        qvmonitor::QVRequestMonitor::waitUntilIdle(std::chrono::seconds(5));
        fuzz.drain();
    }

    // The body read as an event's content, as stored events are read back.
    const auto content = platform::parseJson(body);
    if (!content.is_discarded()) {
        (void)qvmonitor::QVRequestMonitorSerialization::rejectionReason(content);
        (void)qvmonitor::QVRequestMonitorSerialization::verifyAttributes(content);
        (void)qvmonitor::compactJson(content);
    }
    return 0;
}
