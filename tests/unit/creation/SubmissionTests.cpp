// Continue on the three creation screens: the upload token, the raw uploads, the generation
// requests with their fields, the answers and what the user sees.

#include "tests/unit/creation/CreationTestSupport.h"

namespace pictavo::testing {
namespace {

class SubmissionTest : public CreationTest {
  protected:
    // Builds a sticker screen over the AI_STICKER template with the given params (null by default)
    // and one slot photo. image and imageData come from the same photo, so a test can compare the
    // upload body with imageData.
    std::shared_ptr<LXStickersViewController> stickerScreen(nlohmann::json params = nullptr) {
        auto screen = std::make_shared<LXStickersViewController>();
        screen->model = templateOf(LXServerTemplateActionType::AI_STICKER, std::move(params));
        auto photo = slotPhoto();
        screen->image = photo.image;
        screen->imageData = photo.bytes;
        return pushed(screen);
    }
    // Builds a hug screen with two photos of swapped sizes, 64x48 and 48x64, so the two faces
    // differ. The template's style "warm" is expected back as the request's "style" field.
    std::shared_ptr<LXHugViewController> hugScreen() {
        auto screen = std::make_shared<LXHugViewController>();
        screen->model = templateOf(LXServerTemplateActionType::AI_HUG, {{"style", "warm"}});
        auto first = slotPhoto(64, 48);
        auto second = slotPhoto(48, 64);
        screen->firstImage = first.image;
        screen->firstImageData = first.bytes;
        screen->secondImage = second.image;
        screen->secondImageData = second.bytes;
        return pushed(screen);
    }
    // Builds a baby screen for AI_BABY or AI_BABY_BATCH. The template carries an "ignored" param
    // so tests can check that template params do not reach the baby request.
    std::shared_ptr<LXBabyViewController> babyScreen(LXServerTemplateActionType kind) {
        auto screen = std::make_shared<LXBabyViewController>();
        screen->model = templateOf(kind, {{"ignored", "yes"}});
        auto father = slotPhoto(64, 48);
        auto mother = slotPhoto(48, 64);
        screen->fatherImage = father.image;
        screen->fatherImageData = father.bytes;
        screen->motherImage = mother.image;
        screen->motherImageData = mother.bytes;
        return pushed(screen);
    }
    // Scripts one JSON answer per address, in the given order, on the upload path. Each answer
    // carries its address under "url", the field the screens read back.
    void uploadsAnswer(std::vector<std::string> urls) {
        std::vector<CreationBackend::Answer> answers;
        for (const auto& u : urls) {
            answers.push_back(jsonAnswer({{"url", u}}));
        }
        backend.script(kUploadPath, answers);
    }
    // Returns the progress screen if one was pushed on top, else null through
    // dynamic_pointer_cast. Tests can therefore use the result as a bool.
    std::shared_ptr<LXTemplateProcessViewController> progressOnTop() const {
        return std::dynamic_pointer_cast<LXTemplateProcessViewController>(top());
    }
    // Photo uploads are answered on their own queue (a real thread) before the main queue hears of
    // them: a bounded wait.
    void settleSubmission(const std::shared_ptr<LXTemplateBaseViewController>& screen) {
        // pumpUntil bounds the wait for isUploading to clear; settleRequests then drains what the
        // main queue sends after uploading ends, such as the generation request and its answer.
        ASSERT_TRUE(pumpUntil([&] { return !screen->isUploading; }));
        settleRequests();
    }
};

// Sticker happy path: a token GET, one upload POST with the raw photo, one generation request
// carrying the file address, and then the progress screen with the task id.
TEST_F(SubmissionTest, StickerUploadsWithTheTokenAndSubmitsTheFileAddress) {
    backend.script(kTokenPath, {ok({{"token", "tok-1"}})});
    uploadsAnswer({"http://files/a.jpg"});
    backend.script(kStickerGeneratePath, {ok({{"processId", "task-9"}})});
    auto screen = stickerScreen();

    // The tap sets isUploading synchronously, before any answer arrives.
    screen->continueTapped();
    EXPECT_TRUE(screen->isUploading);
    settleSubmission(screen);

    const auto token = backend.received(kTokenPath);
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].method, "GET");
    EXPECT_EQ(token[0].params.find("mimeHint")->second, "image/jpeg");
    const auto upload = backend.received(kUploadPath);
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_EQ(upload[0].method, "POST");
    EXPECT_EQ(upload[0].header("Authorization"), "tok-1");
    EXPECT_EQ(upload[0].header("Content-Type"), "image/jpeg");
    EXPECT_EQ(upload[0].body, *screen->imageData);
    // The photo travels only as the raw body, so the upload request carries no query or form
    // params.
    EXPECT_TRUE(upload[0].params.empty());
    const auto generate = backend.received(kStickerGeneratePath);
    ASSERT_EQ(generate.size(), 1u);
    EXPECT_EQ(generate[0].params.find("srcUrl")->second, "http://files/a.jpg");
    EXPECT_EQ(generate[0].params.find("prompt")->second, "a boy,4k");  // no button tapped: male

    auto progress = progressOnTop();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->ID, "task-9");
    EXPECT_EQ(progress->imageArray.size(), 1u);
    EXPECT_FALSE(screen->isUploading);
    EXPECT_FALSE(window->loading().has_value());
    // The creation screen stays underneath.
    EXPECT_EQ(nav->screens().size(), 3u);
}

// Shows how the generation fields are merged. The template prompt is replaced by the sex choice
// ("a girl,4k" for female). product is overwritten by the session's request parameters. A
// template-only key such as style passes through unchanged.
TEST_F(SubmissionTest, StickerFieldsTakeTheTemplateParamsBelowRequestParametersAndThePrompt) {
    backend.script(kTokenPath, {ok({{"token", "t"}})});
    uploadsAnswer({"http://files/a.jpg"});
    auto screen =
        stickerScreen({{"prompt", "template prompt"}, {"product", "template product"}, {"style", "pop"}});
    // Selecting female turns the prompt's subject into "girl"; without a selection it is "boy", as
    // the first test shows.
    screen->selectSex(LXSexType::female);

    screen->continueTapped();
    settleSubmission(screen);

    const auto generate = backend.received(kStickerGeneratePath);
    ASSERT_EQ(generate.size(), 1u);
    const auto& p = generate[0].params;
    EXPECT_EQ(p.find("prompt")->second, "a girl,4k");
    EXPECT_EQ(p.find("style")->second, "pop");
    EXPECT_EQ(p.find("product")->second,
              LXSessionManager::shareInstance().requestParameters()["product"].get<std::string>());
}

// Each case is a token or upload answer that must stop the flow before generation. uploadsSent is
// 0 when the token fails, because no upload is attempted, and 1 when the single upload answer is
// unusable.
TEST_F(SubmissionTest, TokenAndUploadAnswersThatEndTheSubmission) {
    struct Case {
        const char* name;
        CreationBackend::Answer token;
        std::optional<CreationBackend::Answer> upload;
        std::size_t uploadsSent;
    };
    // Token failures cover a nonzero or data-less code, a token that is not a string, HTTP 500 and
    // a non-JSON body. Upload failures cover a missing url, a non-string url, a non-JSON body and
    // a JSON array in place of an object.
    const std::vector<Case> cases = {
        {"token code 0 without data", jsonAnswer({{"code", 0}}), std::nullopt, 0},
        {"token code 3", jsonAnswer({{"code", 3}, {"data", {{"token", "t"}}}}), std::nullopt, 0},
        {"token not a text", ok({{"token", 5}}), std::nullopt, 0},
        {"token transport failure", {500, "oops", "text/plain"}, std::nullopt, 0},
        {"token not JSON", {200, "<html>", "text/html"}, std::nullopt, 0},
        {"upload without url", ok({{"token", "t"}}), jsonAnswer({{"code", 0}}), 1},
        {"upload url not a text", ok({{"token", "t"}}), jsonAnswer({{"url", 7}}), 1},
        {"upload not JSON", ok({{"token", "t"}}), CreationBackend::Answer{200, "not json", "text/plain"}, 1},
        {"upload a list", ok({{"token", "t"}}), jsonAnswer(nlohmann::json::array({"url"})), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same state: scripts and records are cleared, nav is made root
        // again, and the case pops back to home at its end.
        backend.reset();
        window->setRootScreen(nav);
        backend.script(kTokenPath, {c.token});
        if (c.upload) {
            backend.script(kUploadPath, {*c.upload});
        }
        auto screen = stickerScreen();
        screen->continueTapped();
        settleSubmission(screen);
        EXPECT_EQ(backend.received(kUploadPath).size(), c.uploadsSent);
        EXPECT_TRUE(backend.received(kStickerGeneratePath).empty());
        EXPECT_FALSE(window->loading().has_value());
        // tipTexts accumulates over all cases, so only the latest toast is checked.
        EXPECT_EQ(tipTexts().back(), "Network error. Please try again.");
        // The screen is still on top, so no progress screen was pushed.
        EXPECT_EQ(top(), screen);
        nav->setScreens({home});
    }
}

// The upload's HTTP status is not checked: a 500 whose JSON body carries a url still leads to
// generation.
TEST_F(SubmissionTest, AnUploadAnswerWithAUrlCountsEvenWithStatus500) {
    backend.script(kTokenPath, {ok({{"token", "t"}})});
    backend.script(kUploadPath, {jsonAnswer({{"url", "http://files/x.jpg"}}, 500)});
    backend.script(kStickerGeneratePath, {ok({{"processId", "p"}})});
    auto screen = stickerScreen();
    screen->continueTapped();
    settleSubmission(screen);
    ASSERT_EQ(backend.received(kStickerGeneratePath).size(), 1u);
    EXPECT_TRUE(progressOnTop());
}

TEST_F(SubmissionTest, StickerAnswersWithoutAnIdentifierTellTheUser) {
    // Three generation answers lack a usable string processId: code 2 without data, an "id" field
    // in its place, and a numeric processId. Each leaves the user on the screen with the network
    // toast and records no generationStatus_error event.
    for (const auto& answer : {jsonAnswer({{"code", 2}}), ok({{"id", "x"}}), ok({{"processId", 1}})}) {
        backend.reset();
        backend.script(kTokenPath, {ok({{"token", "t"}})});
        uploadsAnswer({"http://files/a.jpg"});
        backend.script(kStickerGeneratePath, {answer});
        auto screen = stickerScreen();
        screen->continueTapped();
        settleSubmission(screen);
        EXPECT_EQ(top(), screen);
        EXPECT_EQ(tipTexts().back(), "Network error. Please try again.");
        EXPECT_TRUE(events("generationStatus_error").empty());
        nav->setScreens({home});
    }
}

TEST_F(SubmissionTest, AnUnusableUploadAddressEndsTheSubmission) {
    // The file store's address is not configured in this bundle.
    auto config = nlohmann::json::parse(std::ifstream(bundle->dir() / "ServerConfig.json"));
    auto saved = config;
    // Removing FilePicker and resetting the shared LXServerConfiger makes the next config read see
    // no upload address. The token is answered, but no upload is scripted.
    config.erase("FilePicker");
    std::ofstream(bundle->dir() / "ServerConfig.json", std::ios::trunc) << config.dump();
    platform::SharedInstance<LXServerConfiger>::reset();
    backend.script(kTokenPath, {ok({{"token", "t"}})});
    auto screen = stickerScreen();
    screen->continueTapped();
    settleSubmission(screen);
    // The bundle file is written back as it was once the submission has settled, for the tests
    // that read it next.
    std::ofstream(bundle->dir() / "ServerConfig.json", std::ios::trunc) << saved.dump();
    EXPECT_FALSE(screen->isUploading);
    EXPECT_FALSE(window->loading().has_value());
    EXPECT_EQ(tipTexts().back(), "Network error. Please try again.");
}

// The two hug uploads are in flight together, and the screen collects addresses in the order their
// answers arrive, not in photo order.
TEST_F(SubmissionTest, HugListsAddressesInTheOrderTheUploadsFinished) {
    backend.script(kTokenPath, {ok({{"token", "tok-h"}})});
    // The first upload to arrive waits; the second finishes first.
    backend.script(kUploadPath, {CreationBackend::Answer{200, R"({"url":"http://files/held.jpg"})",
                                                         "application/json", true},
                                 jsonAnswer({{"url", "http://files/fast.jpg"}})});
    // The trailing true on the first upload answer holds it until backend.release(), so the second
    // upload answers first.
    backend.script(kHugGeneratePath, {ok({{"processId", "hug-1"}})});
    auto screen = hugScreen();

    screen->continueTapped();
    // Waits until both uploads have reached the backend while the screen has recorded only the
    // fast address. Releasing then lets the held answer through.
    ASSERT_TRUE(pumpUntil([&] {
        return screen->uploadedAddresses().size() == 1 && backend.received(kUploadPath).size() == 2;
    }));
    backend.release();
    settleSubmission(screen);

    EXPECT_EQ(screen->uploadedAddresses(),
              (std::vector<std::string>{"http://files/fast.jpg", "http://files/held.jpg"}));
    const auto uploads = backend.received(kUploadPath);
    ASSERT_EQ(uploads.size(), 2u);
    for (const auto& u : uploads) {
        EXPECT_EQ(u.header("Authorization"), "tok-h");
    }
    const auto generate = backend.received(kHugGeneratePath);
    ASSERT_EQ(generate.size(), 1u);
    // The faces travel as repeated multipart parts named "faces"; equal_range gathers every part
    // under that name.
    const auto faces = generate[0].files.equal_range("faces");
    std::vector<std::string> sent;
    for (auto it = faces.first; it != faces.second; ++it) {
        sent.push_back(it->second.content);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"http://files/fast.jpg", "http://files/held.jpg"}));
    // The template's style goes out as a multipart field as well.
    EXPECT_EQ(generate[0].files.find("style")->second.content, "warm");
    EXPECT_TRUE(progressOnTop());
    // The progress screen receives both photos.
    EXPECT_EQ(progressOnTop()->imageArray.size(), 2u);
}

// Each failed hug upload shows its own toast, so two failures show two, and no generation request
// goes out.
TEST_F(SubmissionTest, HugUploadsThatBothFailShowTheToastTwiceAndSendNothing) {
    backend.script(kTokenPath, {ok({{"token", "t"}})});
    backend.script(kUploadPath, {jsonAnswer({{"no", 1}}), jsonAnswer({{"no", 2}})});
    auto screen = hugScreen();
    screen->continueTapped();
    settleSubmission(screen);
    // Waits for both toasts separately rather than assuming they are shown by the time uploading
    // ends.
    ASSERT_TRUE(pumpUntil([&] { return tipTexts().size() == 2; }));
    EXPECT_EQ(tipTexts(), (std::vector<std::string>(2, "Network error. Please try again.")));
    EXPECT_TRUE(backend.received(kHugGeneratePath).empty());
}

// Two quick Continues are two submissions: each asks for its own token, uploads its own photos and
// sends its own generation request with its own addresses (the hug's two faces each).
TEST_F(SubmissionTest, EveryContinueAsksForANewTokenAndStickerAndHugSendTwice) {
    // Makes the screen and taps its Continue twice.
    const auto twice = [](auto screen) -> std::shared_ptr<LXTemplateBaseViewController> {
        screen->continueTapped();
        screen->continueTapped();
        return screen;
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<LXTemplateBaseViewController>()> continueTwice;
        const char* generatePath;
        std::size_t photos;
    };
    const std::vector<Case> cases = {
        {"sticker", [&] { return twice(stickerScreen()); }, kStickerGeneratePath, 1},
        {"hug", [&] { return twice(hugScreen()); }, kHugGeneratePath, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.reset();
        // answerAlways serves the same answer to every request, whereas script queues one answer
        // per request. The generation answer has code 1, so no progress screen opens and the
        // screen stays on top.
        backend.answerAlways(kTokenPath, ok({{"token", "t"}}));
        backend.answerAlways(kUploadPath, jsonAnswer({{"url", "http://files/a.jpg"}}));
        backend.answerAlways(c.generatePath, jsonAnswer({{"code", 1}}));
        const auto screen = c.continueTwice();
        // Both generation requests must arrive before settling, because the two submissions run on
        // their own.
        ASSERT_TRUE(pumpUntil([&] { return backend.received(c.generatePath).size() == 2; }));
        settleSubmission(screen);
        EXPECT_EQ(backend.received(kTokenPath).size(), 2u);
        // The upload count scales with the photos: 2 for the sticker and 4 for the hug.
        EXPECT_EQ(backend.received(kUploadPath).size(), 2 * c.photos);
        const auto generate = backend.received(c.generatePath);
        ASSERT_EQ(generate.size(), 2u);
        if (c.photos == 2) {
            for (const auto& request : generate) {
                EXPECT_EQ(request.files.count("faces"), 2u);
            }
        }
        nav->setScreens({home});
    }
}

// Baby requests map the gender picker and ethnicity to text fields. Girl and Boy ignore the bit,
// while Random uses randomBit: true gives MALE and false gives FEMALE.
TEST_F(SubmissionTest, BabyFieldsGenderAndRace) {
    struct Case {
        LXGenderType gender;
        bool bit;
        LXEthnicityType ethnicity;
        const char* wantGender;
        const char* wantRace;
    };
    const Case cases[] = {
        {LXGenderType::Girl, true, LXEthnicityType::black, "FEMALE", "afro-descendant"},
        {LXGenderType::Boy, false, LXEthnicityType::middleEastern, "MALE", "arabian"},
        {LXGenderType::Random, true, LXEthnicityType::caucasian, "MALE", "caucasian"},
        {LXGenderType::Random, false, LXEthnicityType::other, "FEMALE", "other"},
    };
    for (const auto& c : cases) {
        backend.reset();
        backend.script(kBabyGeneratePath, {ok({{"processId", "b-1"}})});
        auto screen = babyScreen(LXServerTemplateActionType::AI_BABY);
        // Injects randomBit so the case fixes the draw.
        screen->randomBit = [bit = c.bit] { return bit; };
        screen->gender = c.gender;
        screen->ethnicty = c.ethnicity;
        screen->continueTapped();
        settleSubmission(screen);
        const auto sent = backend.received(kBabyGeneratePath);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].files.find("gender")->second.content, c.wantGender);
        EXPECT_EQ(sent[0].files.find("race")->second.content, c.wantRace);
        EXPECT_EQ(sent[0].files.count("ignored"), 0u);  // the template's params are not sent
        const auto& father = sent[0].files.find("fatherImage")->second;
        // The photos go out directly as JPEG file parts named avatar.jpg holding the raw bytes; no
        // token is scripted for the baby flow.
        EXPECT_EQ(father.filename, "avatar.jpg");
        EXPECT_EQ(father.content_type, "image/jpeg");
        EXPECT_EQ(father.content, *screen->fatherImageData);
        EXPECT_EQ(sent[0].files.find("motherImage")->second.content, *screen->motherImageData);
        EXPECT_TRUE(progressOnTop());
        nav->setScreens({home});
    }
}

// Random gender draws a fresh bit for each tap, not once per screen: the bits true, false, true
// give MALE, FEMALE, MALE.
TEST_F(SubmissionTest, BabyRandomGenderDrawsABitForEachSubmission) {
    backend.answerAlways(kBabyGeneratePath, jsonAnswer({{"code", 1}}));
    auto screen = babyScreen(LXServerTemplateActionType::AI_BABY);
    std::vector<bool> bits{true, false, true};
    std::size_t drawn = 0;
    // drawn counts the taps; a fourth draw would read past the three bits, so the loop taps
    // exactly three times.
    screen->randomBit = [&] { return bits[drawn++]; };
    for (int i = 0; i < 3; ++i) {
        screen->continueTapped();
        settleSubmission(screen);
    }
    const auto sent = backend.received(kBabyGeneratePath);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].files.find("gender")->second.content, "MALE");
    EXPECT_EQ(sent[1].files.find("gender")->second.content, "FEMALE");
    EXPECT_EQ(sent[2].files.find("gender")->second.content, "MALE");
}

// AI_BABY reads processId and AI_BABY_BATCH reads batchProcessId. Any other shape records
// baby_uploadFiles_failed events and shows the data toast instead of opening progress.
TEST_F(SubmissionTest, BabyAnswerPathsAndTheirEvents) {
    struct Case {
        const char* name;
        LXServerTemplateActionType kind;
        CreationBackend::Answer answer;
        std::vector<std::string> types;  // "baby_uploadFiles_failed" types, in order
        bool opensProgress;
    };
    // code 5 records code_not0, carrying the value 5, followed by missingKey. An empty processId,
    // an array body or absent data records only missingKey. A batch answer with processId alone
    // also counts as missing.
    const std::vector<Case> cases = {
        {"baby ok", LXServerTemplateActionType::AI_BABY, ok({{"processId", "b"}}), {}, true},
        {"batch ok", LXServerTemplateActionType::AI_BABY_BATCH, ok({{"batchProcessId", "bb"}}), {}, true},
        {"batch with processId only",
         LXServerTemplateActionType::AI_BABY_BATCH,
         ok({{"processId", "b"}}),
         {"missingKey"},
         false},
        {"code 5",
         LXServerTemplateActionType::AI_BABY,
         jsonAnswer({{"code", 5}}),
         {"code_not0", "missingKey"},
         false},
        {"empty identifier",
         LXServerTemplateActionType::AI_BABY,
         ok({{"processId", ""}}),
         {"missingKey"},
         false},
        {"not an object",
         LXServerTemplateActionType::AI_BABY,
         jsonAnswer(nlohmann::json::array()),
         {"missingKey"},
         false},
        {"no data", LXServerTemplateActionType::AI_BABY, jsonAnswer({{"code", 0}}), {"missingKey"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.reset();
        // Events accumulate over the whole test, so only those recorded after eventsBefore are
        // compared.
        const auto eventsBefore = events("baby_uploadFiles_failed").size();
        // The request path follows the kind: the single baby path or the batch path.
        backend.script(c.kind == LXServerTemplateActionType::AI_BABY ? kBabyGeneratePath : kBatchGeneratePath,
                       {c.answer});
        auto screen = babyScreen(c.kind);
        const auto tipsBefore = tipTexts().size();
        screen->continueTapped();
        settleSubmission(screen);
        const auto all = events("baby_uploadFiles_failed");
        const std::vector<nlohmann::json> recorded(all.begin() + static_cast<long>(eventsBefore), all.end());
        std::vector<std::string> types;
        for (const auto& e : recorded) {
            types.push_back(e["type"]);
        }
        EXPECT_EQ(types, c.types);
        if (!c.types.empty() && c.types[0] == "code_not0") {
            EXPECT_EQ(recorded[0]["value"], 5);
        }
        EXPECT_EQ(static_cast<bool>(progressOnTop()), c.opensProgress);
        if (!c.opensProgress) {
            // Exactly one new toast per failing case, counted from tipsBefore.
            EXPECT_EQ(tipTexts().size(), tipsBefore + 1);
            EXPECT_EQ(tipTexts().back(), "Data error. Try again please.");
        }
        EXPECT_FALSE(window->loading().has_value());
        nav->setScreens({home});
    }
}

// A 500 transport answer records one event of type "failure" with the url error code
// kBadServerResponse, and shows the data toast.
TEST_F(SubmissionTest, BabyTransportFailureRecordsItsEvent) {
    backend.script(kBabyGeneratePath, {CreationBackend::Answer{500, "down", "text/plain"}});
    auto screen = babyScreen(LXServerTemplateActionType::AI_BABY);
    screen->continueTapped();
    settleSubmission(screen);
    const auto failed = events("uploadbaby_uploadFiles_failedFiles_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["type"], "failure");
    EXPECT_EQ(failed[0]["error_code"], platform::url_error::kBadServerResponse);
    EXPECT_EQ(tipTexts().back(), "Data error. Try again please.");
}

// The baby screen sends a single request for two quick taps, so only one answer is scripted; the
// sticker and hug screens send two requests for two taps.
TEST_F(SubmissionTest, TwoQuickBabyTapsSendOneRequest) {
    backend.script(kBabyGeneratePath, {ok({{"processId", "b"}})});
    auto screen = babyScreen(LXServerTemplateActionType::AI_BABY);
    screen->continueTapped();
    screen->continueTapped();
    settleSubmission(screen);
    EXPECT_EQ(backend.received(kBabyGeneratePath).size(), 1u);
}

}  // namespace
}  // namespace pictavo::testing
