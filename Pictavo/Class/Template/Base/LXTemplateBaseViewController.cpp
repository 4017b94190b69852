/*
 * Implements what the creation screens share. A slot tap opens the media-source sheet, and the
 * chosen source goes through a permission check or the file browser. The resulting image is then
 * compressed and written as a private JPEG off the main queue, and didTakePhoto hands it to the
 * subclass. Every asynchronous step captures the screen weakly and checks it again on the main
 * queue, so a screen closed mid-flow simply drops the result. Written files are tracked in
 * photoFiles_ and deleted by forgetPhotoFile or the destructor. The submission helpers end a
 * submission through endSubmission and open the progress screen when the answer carries a process
 * identifier.
 */
#include "Pictavo/Class/Template/Base/LXTemplateBaseViewController.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "Pictavo/Class/Base/LXAuthorizationCheckManager.h"
#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Template/Base/LXImagePickerController.h"
#include "Pictavo/Class/Template/Base/LXMediaLibrary.h"
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageController.h"
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/Storage.h"
#include "Platform/ui/NavigationStack.h"

namespace pictavo {

namespace fs = std::filesystem;

namespace {

// A process-wide counter for photo file names. Combined with screenId it keeps names distinct:
// screen 7 drawing counter value 3 writes "photo-7-3.jpg".
std::atomic<std::uint64_t> nextPhotoFile{1};

// The desktop's counterpart of security-scoped access.
bool readableByThisProcess(const fs::path& path) {
    // Only a permission refusal counts as no access. Any other failure, such as ENOENT for an
    // absent file, returns true, so the later read reports it. errno is read straight after the
    // failed access call, before anything else can change it.
    if (::access(path.c_str(), R_OK) == 0) {
        return true;
    }
    return errno != EACCES && errno != EPERM;
}

}  // namespace

std::optional<std::string> LXProcessIdentifier(const std::optional<nlohmann::json>& answer, const char* key,
                                               bool nonEmpty) {
    // A missing answer or a non-ok envelope gives nullopt before the data is examined.
    const auto envelope = LXReadEnvelope(answer);
    if (envelope.result != LXEnvelopeResult::ok) {
        return std::nullopt;
    }
    const auto it = envelope.data.find(key);
    // When nonEmpty is false, an empty string still counts as an identifier: {"processId": ""}
    // returns "".
    if (it == envelope.data.end() || !it->is_string() ||
        (nonEmpty && it->get_ref<const std::string&>().empty())) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

LXTemplateBaseViewController::LXTemplateBaseViewController()
    : navView(1.0), startAccessingFile(readableByThisProcess) {
    showsBackButton = false;
}

LXTemplateBaseViewController::~LXTemplateBaseViewController() {
    // Deletes every photo file this screen still tracks and ignores errors. LXSweepTemplatePhotos
    // removes anything left by deleting the whole folder.
    for (const auto& file : photoFiles_) {
        std::error_code ec;
        fs::remove(file, ec);
    }
}

void LXTemplateBaseViewController::viewDidLoad() {
    hidesBottomBarWhenPushed = true;
    // navView is a member of this screen, so a strong capture in its callback would keep the
    // screen alive through its own member. The weak pointer breaks that cycle.
    const auto weak = weakSelf<LXTemplateBaseViewController>();
    navView.callback = [weak] {
        if (auto self = weak.lock()) {
            self->backTapped();
        }
    };
}

void LXTemplateBaseViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "back") {
        navView.backTapped();
    } else if (action == "continue") {
        continueTapped();
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

void LXTemplateBaseViewController::backTapped() {
    // Without a navigation controller, the back tap does nothing.
    if (auto nav = navigationController()) {
        nav->pop();
    }
}

void LXTemplateBaseViewController::presentSelectImageSheet() {
    auto sheet = std::make_shared<LXTemplateSelectImageController>();
    const auto weak = weakSelf<LXTemplateBaseViewController>();
    sheet->callback = [weak](LXTemplateSelectImageSheetType type) {
        if (auto self = weak.lock()) {
            self->chooseSource(type);
        }
    };
    presentPicker(std::move(sheet));
}

void LXTemplateBaseViewController::presentPicker(std::shared_ptr<LXBaseViewController> picker) {
    // Presenting twice at once would stack a second picker over the first.
    if (presentedScreen()) {
        platform::print("Already presenting " + presentedScreen()->viewName() + "; " + picker->viewName() +
                        " not shown");
        return;
    }
    present(std::move(picker));
}

void LXTemplateBaseViewController::chooseSource(LXTemplateSelectImageSheetType type) {
    LXLogEventManager::logEventWithLogName("home_mediaSource_select",
                                           {{"value", LXTemplateSelectImageSheetEventValue(type)}});
    const auto weak = weakSelf<LXTemplateBaseViewController>();
    const auto main = platform::services().mainQueue;
    // The permission answer may arrive on any thread; everything it leads to runs on the main queue.
    auto onMain = [weak, main](std::function<void(LXTemplateBaseViewController&)> action) {
        return [weak, main, action = std::move(action)] {
            main->async([weak, action] {
                if (auto self = weak.lock()) {
                    action(*self);
                }
            });
        };
    };
    // openPicker builds the success callback for one source. The picker itself is created only
    // after permission is granted.
    auto openPicker = [onMain](LXImagePickerSourceType source) {
        return onMain([source](LXTemplateBaseViewController& self) {
            auto picker = std::make_shared<LXImagePickerController>(source);
            const auto weakOwner = self.weakSelf<LXTemplateBaseViewController>();
            // The picker reports back through a weak owner, so a picker that outlives the screen
            // does not keep the screen alive.
            picker->didFinishPicking = [weakOwner](LXImagePickerController& p,
                                                   std::optional<platform::Image> image) {
                if (auto owner = weakOwner.lock()) {
                    owner->imagePickerDidFinish(p, std::move(image));
                }
            };
            self.presentPicker(std::move(picker));
        });
    };
    auto refuse = onMain([](LXTemplateBaseViewController& self) { self.showToast("No authorized"); });

    switch (type) {
        case LXTemplateSelectImageSheetType::camera:
            LXAuthorizationCheckManager::checkCameraAuthorizationGrant(
                openPicker(LXImagePickerSourceType::camera), refuse);
            return;
        case LXTemplateSelectImageSheetType::photo:
            LXAuthorizationCheckManager::checkPhotoLibraryAuthorizationGrant(
                openPicker(LXImagePickerSourceType::photoLibrary), refuse);
            return;
        case LXTemplateSelectImageSheetType::files: {
            // The file browser gets no permission check here. Access is checked per file in
            // documentPickerDidPick through startAccessingFile.
            auto browser = std::make_shared<LXDocumentPickerController>(LXPicturesDirectory());
            browser->didPickDocuments = [weak](std::vector<fs::path> urls) {
                if (auto self = weak.lock()) {
                    self->documentPickerDidPick(urls);
                }
            };
            presentPicker(std::move(browser));
            return;
        }
    }
}

void LXTemplateBaseViewController::imagePickerDidFinish(LXImagePickerController& picker,
                                                        std::optional<platform::Image> image) {
    if (!image) {
        return;  // not an image: the picker stays open
    }
    // The picker is dismissed before the photo is processed. takePhoto runs on a later main-queue
    // turn, after this callback has returned.
    picker.dismiss();
    const auto weak = weakSelf<LXTemplateBaseViewController>();
    platform::services().mainQueue->async([weak, image = std::move(*image)]() mutable {
        if (auto self = weak.lock()) {
            self->takePhoto(std::move(image));
        }
    });
}

void LXTemplateBaseViewController::documentPickerDidPick(const std::vector<fs::path>& urls) {
    if (urls.empty()) {
        return;
    }
    // Only the first picked path is used; the others are ignored.
    const auto& url = urls.front();
    // An unset startAccessingFile counts as a refusal, the same as a false answer. The failure is
    // logged, but no toast is shown.
    if (!startAccessingFile || !startAccessingFile(url)) {
        LXLogEventManager::logEventWithLogName("file_import_failure", {{"type", "url_no_Authozied"}});
        return;
    }
    // Read and decoded off the main queue: a large or odd file never holds the window.
    const auto weak = weakSelf<LXTemplateBaseViewController>();
    LXReadPickedPicture(url, [weak](LXPickedPicture picked) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // The refusal is checked before the read error. A file that read but did not decode
        // matches no branch, so nothing is shown for it.
        if (!picked.refusal.empty()) {
            self->showToast(picked.refusal);
        } else if (picked.readError) {
            self->showToast(picked.readError.message());
        } else if (picked.image) {
            self->takePhoto(std::move(*picked.image));
        }
    });
}

void LXTemplateBaseViewController::takePhoto(platform::Image image) {
    // The loading indicator and pendingPhotos_ go up here. The main-queue completion brings them
    // back down while the screen exists, whatever compression produced.
    showLoading();
    ++pendingPhotos_;
    auto& services = platform::services();
    const auto weak = weakSelf<LXTemplateBaseViewController>();
    std::weak_ptr<platform::ui::Window> weakWindow = window();
    const auto folder = LXTemplatePhotosDirectory();
    // The name is fixed on the main thread before the switch to the background queue. For example,
    // screenId 7 and counter 3 give "photo-7-3.jpg" inside the template-photos folder.
    const auto file =
        folder / ("photo-" + std::to_string(screenId()) + "-" + std::to_string(nextPhotoFile++) + ".jpg");
    services.backgroundQueue->async(
        [image = std::move(image), weak, weakWindow, folder, file, main = services.mainQueue] {
            auto photo = compressPickedImage(image);
            fs::path written;
            // The user's photo stays private: 0600 in a 0700 folder.
            if (photo && photo->bytes && LXPrepareTemplatePhotosDirectory(folder) &&
                platform::writeFileAtomically(file, *photo->bytes, 0600)) {
                written = file;
            }
            main->async([weak, weakWindow, photo = std::move(photo), written]() mutable {
                auto self = weak.lock();
                // The screen is gone, so the file that nothing will track is removed now; an empty
                // path fails without effect. The loading indicator is hidden through the weakly
                // held window, because the screen can no longer do it.
                if (!self) {
                    std::error_code ec;
                    fs::remove(written, ec);
                    if (auto w = weakWindow.lock()) {
                        w->hideLoading();
                    }
                    return;
                }
                // The file is recorded before didTakePhoto, so the destructor or forgetPhotoFile
                // can remove it later. A null photo from failed compression reaches no slot, but
                // the indicator is still hidden.
                --self->pendingPhotos_;
                if (photo) {
                    if (!written.empty()) {
                        self->photoFiles_.push_back(written);
                    }
                    self->didTakePhoto(std::move(*photo), written);
                    self->setNeedsDisplay();
                }
                self->hideLoading();
            });
        });
}

void LXTemplateBaseViewController::endSubmission(bool showError) {
    isUploading = false;
    hideLoading();
    if (showError) {
        showToast(kLXNetworkErrorText);
    }
}

nlohmann::json LXTemplateBaseViewController::parametersWithTemplateParams() const {
    auto parameters = LXSessionManager::shareInstance().requestParameters();
    // Session parameters win: a template key is copied only when it is absent. For example,
    // session {"lang":"en"} and params {"lang":"fr","style":"x"} give {"lang":"en","style":"x"}.
    // Params that are missing or are not an object add nothing.
    if (model && model->params && model->params->is_object()) {
        for (const auto& [key, value] : model->params->items()) {
            if (!parameters.contains(key)) {
                parameters[key] = value;
            }
        }
    }
    return parameters;
}

std::optional<std::string> LXTemplateBaseViewController::uploadAddress() {
    auto address = LXServerConfiger::shareInstance().getServerUrl(LXApiName::FilePicker);
    // An unparseable address ends the submission here with the error toast, so callers only need
    // to return on nullopt.
    if (!platform::parseUrl(address)) {
        endSubmission(true);
        return std::nullopt;
    }
    return address;
}

void LXTemplateBaseViewController::finishGeneration(const std::optional<nlohmann::json>& answer,
                                                    std::vector<platform::Image> photos) {
    const auto processId = LXProcessIdentifier(answer, "processId");
    // The error toast appears only when no identifier came back. The uploading state ends either
    // way, before the progress screen is scheduled.
    endSubmission(!processId);
    if (processId) {
        openProgress(std::move(photos), *processId);
    }
}

void LXTemplateBaseViewController::openProgress(std::vector<platform::Image> photos, std::string ID) {
    const auto weak = weakSelf<LXTemplateBaseViewController>();
    // The push is deferred to a later main-queue turn and skipped if the screen is gone by then.
    platform::services().mainQueue->async([weak, photos = std::move(photos), ID = std::move(ID)]() mutable {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        auto progress = std::make_shared<LXTemplateProcessViewController>();
        progress->imageArray = std::move(photos);
        progress->ID = std::move(ID);
        progress->model = self->model;
        // A base navigation controller is pushed through its own pushViewController, and any other
        // navigation controller gets a plain push. With no navigation controller, nothing opens.
        if (auto nav = std::dynamic_pointer_cast<LXBaseNavigationController>(self->navigationController())) {
            nav->pushViewController(progress);
        } else if (auto plain = self->navigationController()) {
            plain->push(progress);
        }
    });
}

void LXTemplateBaseViewController::forgetPhotoFile(const fs::path& file) {
    // An empty path stands for a picture without a file of its own, so there is nothing to remove.
    if (file.empty()) {
        return;
    }
    std::error_code ec;
    fs::remove(file, ec);
    // Every matching entry is dropped from the tracked list, so the destructor does not try to
    // remove the file again.
    std::erase(photoFiles_, file);
}

nlohmann::json LXTemplateBaseViewController::baseViewState() const {
    return {{"navBar", navView.viewState()},
            {"addPhotosIcon", "ic_base_camera"},
            {"addPhotosTitle", LXLocalizedString("Add Photos")},
            {"continueTitle", LXLocalizedString("Continue")}};
}

void LXTemplateBaseViewController::showLocalizedTip(const std::string& english) const {
    showTip(LXLocalizedString(english));
}

}  // namespace pictavo
