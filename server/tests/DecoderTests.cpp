// The pure pieces: the multipart reader, the status stages, identifiers, the fault parser and the
// command line.

#include <gtest/gtest.h>

#include "Faults.h"
#include "Generation.h"
#include "HttpUtil.h"
#include "Ids.h"
#include "Json.h"
#include "Multipart.h"
#include "Options.h"

namespace refserver {
namespace {

// The second part's body holds a line that starts with the boundary but goes on with x, so a
// delimiter counts only as CRLF, --B, then CRLF or closing dashes; header parameters are read with
// or without spaces after the colon and the semicolons.
TEST(Multipart, ReadsPartsWithOrWithoutSpacesAndAClosingCrlf) {
    const std::string compact =
        "--B\r\nContent-Disposition:form-data;name=\"a\"\r\n\r\none\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"avatar.jpg\"\r\nContent-Type: "
        "image/jpeg\r\n\r\n"
        "\r\n--Bx\r\n--B--";
    // Runs the same body with and without a CRLF after the closing delimiter, and both must give
    // the same two parts.
    for (const std::string& body : {compact, compact + "\r\n"}) {
        const auto parsed = parseMultipart(body, "B");
        ASSERT_TRUE(std::holds_alternative<std::vector<MultipartPart>>(parsed))
            << std::get<MultipartError>(parsed).message;
        const auto& parts = std::get<std::vector<MultipartPart>>(parsed);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].name, "a");
        EXPECT_EQ(parts[0].body, "one");
        EXPECT_FALSE(parts[0].filename);
        EXPECT_EQ(parts[1].filename, "avatar.jpg");
        EXPECT_EQ(parts[1].contentType, "image/jpeg");
        // The CRLF that ends the headers is not part of the body, but the next CRLF and the
        // look-alike line are; the part ends only at the CRLF before --B--.
        EXPECT_EQ(parts[1].body, "\r\n--Bx");
    }
    // A body that is only the closing delimiter is valid and yields zero parts, not an error.
    const auto empty = parseMultipart("--B--", "B");
    ASSERT_TRUE(std::holds_alternative<std::vector<MultipartPart>>(empty));
    EXPECT_TRUE(std::get<std::vector<MultipartPart>>(empty).empty());
}

// Each body breaks one framing or header rule; in the epilogue case text follows the close,
// whereas the first test shows a lone trailing CRLF there is accepted.
TEST(Multipart, RefusesBrokenBodies) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"preamble", "x\r\n--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--"},
        {"no closing line", "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B"},
        {"unclosed part", "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1"},
        {"epilogue", "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\nmore"},
        {"no disposition", "--B\r\nContent-Type: text/plain\r\n\r\n1\r\n--B--"},
        {"not form-data", "--B\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--B--"},
        {"empty name", "--B\r\nContent-Disposition: form-data; name=\"\"\r\n\r\n1\r\n--B--"},
        {"unterminated quote", "--B\r\nContent-Disposition: form-data; name=\"a\r\n\r\n1\r\n--B--"},
        {"boundary line without CRLF",
         "--Bjunk\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--"},
        {"only a look-alike closes the part",
         "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--Bx"},
        {"empty", ""},
    };
    // The label is streamed so that a failing case names itself.
    for (const auto& [what, body] : cases) {
        EXPECT_TRUE(std::holds_alternative<MultipartError>(parseMultipart(body, "B"))) << what;
    }
}

// The boundary is taken only from a multipart/form-data type, matched without regard to case, with
// spaces allowed around parameters and the quotes of a quoted value removed; an empty value or one
// of 71 characters, past the 70 that multipart allows, gives nothing.
TEST(Multipart, BoundaryComesOnlyFromAFormDataContentType) {
    EXPECT_EQ(multipartBoundary("multipart/form-data;boundary=QVRMBoundary"), "QVRMBoundary");
    EXPECT_EQ(multipartBoundary("Multipart/Form-Data; charset=utf-8; boundary=\"a b\""), "a b");
    EXPECT_FALSE(multipartBoundary("multipart/form-data"));
    EXPECT_FALSE(multipartBoundary("multipart/mixed; boundary=x"));
    EXPECT_FALSE(multipartBoundary("multipart/form-data; boundary="));
    EXPECT_FALSE(multipartBoundary("multipart/form-data; boundary=" + std::string(71, 'x')));
    // mediaType trims spaces, lower-cases and drops the parameters.
    EXPECT_EQ(mediaType(" Image/JPEG ; q=1"), "image/jpeg");
}

// With creation at 1000 ms and 100 ms per stage, the stage edges fall at 1100, 1200 and 1300.
TEST(TaskStatus, FollowsTheStagesAndNeverGoesBack) {
    TaskRecord task;
    task.createdMs = 1000;
    task.stageMs = 100;
    struct Case {
        Outcome outcome;
        std::int64_t now;
        std::string_view status;
    };
    // A pending task shows IN_QUEUE until the first edge, even for a time before creation, then
    // PROCESSING however long it waits; a success walks IN_QUEUE, PROCESSING, PACKAGING, SUCCEEDED
    // at 1000, 1150, 1250 and 1300; a failure shows FAILED from 1200, one stage sooner; a
    // timed-out task shows TIMEOUT at once.
    const std::vector<Case> cases = {
        {Outcome::Pending, 500, "IN_QUEUE"},     {Outcome::Pending, 1099, "IN_QUEUE"},
        {Outcome::Pending, 1100, "PROCESSING"},  {Outcome::Pending, 9999, "PROCESSING"},
        {Outcome::Succeeded, 1000, "IN_QUEUE"},  {Outcome::Succeeded, 1150, "PROCESSING"},
        {Outcome::Succeeded, 1250, "PACKAGING"}, {Outcome::Succeeded, 1300, "SUCCEEDED"},
        {Outcome::Failed, 1150, "PROCESSING"},   {Outcome::Failed, 1200, "FAILED"},
        {Outcome::TimedOut, 1000, "TIMEOUT"},
    };
    for (const auto& c : cases) {
        task.outcome = c.outcome;
        // The outcome and time are streamed so that a failing row names itself.
        EXPECT_EQ(taskStatus(task, c.now), c.status) << outcomeName(c.outcome) << " at " << c.now;
    }
    // With no stage time a finished task jumps straight to its end status and a pending one
    // straight to PROCESSING.
    task.stageMs = 0;
    task.outcome = Outcome::Succeeded;
    EXPECT_EQ(taskStatus(task, 1000), "SUCCEEDED");
    task.outcome = Outcome::Pending;
    EXPECT_EQ(taskStatus(task, 1000), "PROCESSING");
}

TEST(Identifiers, TaskIdentifiersSortByCreationEvenWhenTheClockStandsStillOrGoesBack) {
    TaskIdGenerator ids;
    // The first identifier comes at 5000 ms; the loop then repeats 5000, steps back to 4000 and
    // repeats 6000, and each new identifier must still compare greater as a string.
    std::string previous = ids.next(5000);
    for (const std::int64_t now : {5000, 5000, 4000, 6000, 6000}) {
        const std::string id = ids.next(now);
        EXPECT_TRUE(isTaskId(id)) << id;
        EXPECT_LT(previous, id);
        previous = id;
    }
    // A fresh generator seeded with the last identifier must continue above it even when given a
    // clock of 1 ms.
    TaskIdGenerator resumed;
    resumed.resumeAfter(previous);
    EXPECT_LT(previous, resumed.next(1));
    // The identifier and name checks reject path pieces such as .. and slashes, while a random hex
    // name ending in .jpg and a dashed, upper-case hex token pass.
    EXPECT_FALSE(isTaskId("../../lumora.db"));
    EXPECT_TRUE(isFileName(randomHex(16) + ".jpg"));
    EXPECT_FALSE(isFileName("../" + randomHex(15) + ".jpg"));
    EXPECT_FALSE(isSafeToken(".."));
    EXPECT_FALSE(isSafeToken("a/b"));
    EXPECT_TRUE(isSafeToken("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // sha256Hex returns the digest as 64 lower-case hex characters.
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Faults, ParsesTheOperatorsRequestAndTakesFaultsByPathAndMethod) {
    // Two faults share /a: one for GET only that fires twice, and one for any method that answers
    // code 4 and has no count.
    const auto change =
        parseFaultChange({{"path", "/a"}, {"mode", "status500"}, {"times", 2}, {"method", "GET"}});
    ASSERT_TRUE(std::holds_alternative<FaultChange>(change));
    FaultTable table;
    table.apply(std::get<FaultChange>(change));
    table.apply(
        std::get<FaultChange>(parseFaultChange({{"path", "/a"}, {"mode", "codeNonZero"}, {"code", 4}})));
    // A POST below /a is matched only by the method-free fault.
    EXPECT_EQ(table.take("POST", "/a/x")->mode, FaultMode::CodeNonZero);
    // The GET fault answers the first two GETs; once its count is spent, the method-free fault
    // answers the third.
    EXPECT_EQ(table.take("GET", "/a")->mode, FaultMode::Status500);
    EXPECT_EQ(table.take("GET", "/a")->mode, FaultMode::Status500);
    EXPECT_EQ(table.take("GET", "/a")->mode, FaultMode::CodeNonZero);
    // /ab is not below /a, so a path matches only up to a segment boundary.
    EXPECT_FALSE(table.take("GET", "/ab"));
    // Turning /a off leaves nothing to take, even from the method-free fault that had no count.
    table.apply(std::get<FaultChange>(parseFaultChange({{"path", "/a"}, {"mode", "off"}})));
    EXPECT_FALSE(table.take("POST", "/a"));
}

TEST(Json, RefusesTextsNestedTooDeep) {
    // Nesting of 64 arrays is accepted and 65 refused; a truncated object is refused too.
    EXPECT_TRUE(parseJson(std::string(64, '[') + std::string(64, ']')));
    EXPECT_FALSE(parseJson(std::string(65, '[') + std::string(65, ']')));
    EXPECT_FALSE(parseJson("{\"a\":"));
    // A string holding a byte that is not valid UTF-8 is dumped with the Unicode replacement
    // character in its place instead of failing.
    EXPECT_EQ(dumpJson(nlohmann::json(std::string("\xff"))), "\"\xEF\xBF\xBD\"");
}

// Loopback in IPv4, IPv6 and IPv4-mapped IPv6 form counts as local; other addresses and the empty
// string do not.
TEST(Addresses, OnlyLoopbackCallersCountAsLocal) {
    EXPECT_TRUE(isLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(isLoopbackAddress("::1"));
    EXPECT_TRUE(isLoopbackAddress("::ffff:127.0.0.1"));
    EXPECT_FALSE(isLoopbackAddress("10.0.0.1"));
    EXPECT_FALSE(isLoopbackAddress("::ffff:10.0.0.1"));
    EXPECT_FALSE(isLoopbackAddress(""));
}

TEST(CommandLineOptions, ReadsEveryOptionAndRefusesMistakes) {
    // A full set of options for the default role; the database, not given, stays empty.
    const auto parsed =
        parseCommandLine({"--port", "8080", "--data", "/tmp/x", "--host", "0.0.0.0", "--stage-seconds", "0.5",
                          "--seed", "/tmp/c.json", "--threads", "8"});
    ASSERT_TRUE(std::holds_alternative<ServerOptions>(parsed)) << std::get<std::string>(parsed);
    const auto& options = std::get<ServerOptions>(parsed);
    EXPECT_EQ(options.port, 8080);
    EXPECT_EQ(options.dataDir, "/tmp/x");
    EXPECT_EQ(options.host, "0.0.0.0");
    EXPECT_DOUBLE_EQ(options.stageSeconds, 0.5);
    EXPECT_EQ(options.seedFile, std::filesystem::path("/tmp/c.json"));
    EXPECT_EQ(options.threads, 8);
    EXPECT_EQ(options.role, ServerRole::All);
    EXPECT_TRUE(options.database.empty());
    // --help alone yields HelpRequested rather than options or an error message.
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parseCommandLine({"--help"})));

    // A worker needs no --port, unlike the default and api roles below, and takes a database
    // connection string and a lease time.
    const auto worker = parseCommandLine({"--data", "/shared/files", "--role", "worker", "--database",
                                          "postgresql:///lumora", "--lease-seconds", "5"});
    ASSERT_TRUE(std::holds_alternative<ServerOptions>(worker)) << std::get<std::string>(worker);
    EXPECT_EQ(std::get<ServerOptions>(worker).role, ServerRole::Worker);
    EXPECT_EQ(std::get<ServerOptions>(worker).database, "postgresql:///lumora");
    EXPECT_DOUBLE_EQ(std::get<ServerOptions>(worker).leaseSeconds, 5);
    // Each vector breaks one rule: no port, a port above 65535, an option without its value, a NaN
    // stage time, an unknown option, the api role without a port, an unknown role, an empty
    // database and a lease of zero.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--data", "/tmp/x"},
                                                {"--port", "70000", "--data", "d"},
                                                {"--port", "1", "--data"},
                                                {"--port", "1", "--data", "d", "--stage-seconds", "nan"},
                                                {"--port", "1", "--data", "d", "--what", "x"},
                                                {"--data", "d", "--role", "api"},
                                                {"--port", "1", "--data", "d", "--role", "boss"},
                                                {"--port", "1", "--data", "d", "--database", ""},
                                                {"--port", "1", "--data", "d", "--lease-seconds", "0"}}) {
        // Errors come back as a message string in the variant, not as an exception.
        EXPECT_TRUE(std::holds_alternative<std::string>(parseCommandLine(bad)));
    }
}

}  // namespace
}  // namespace refserver
