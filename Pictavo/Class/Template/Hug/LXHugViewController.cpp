/*
 * Runs the hug creation screen. Each of two photo slots records which slot was tapped and opens
 * the photo picker, and didTakePhoto stores the compressed photo in that slot. Continue needs both
 * photos. It gets an upload token, uploads both photos' bytes, and collects the returned file
 * addresses in a list owned by this submission. When the list holds two addresses, generate posts
 * them as "faces" parts, and the answer goes to finishGeneration with both photos. A failed token,
 * upload or post ends the submission through endSubmission(true).
 */
#include "Pictavo/Class/Template/Hug/LXHugViewController.h"

#include <utility>

#include "Pictavo/Class/Template/Base/LXFilePicker.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Console.h"
#include "Platform/Services.h"

namespace pictavo {

LXHugViewController::LXHugViewController() = default;

void LXHugViewController::viewDidLoad() {
    LXTemplateBaseViewController::viewDidLoad();
    const auto weak = weakSelf<LXHugViewController>();
    // Builds one tap closure per slot. Each holds the screen weakly and calls the add handler for
    // its slot.
    auto slotTap = [weak](bool first) {
        return [weak, first] {
            if (auto self = weak.lock()) {
                first ? self->firstAddTapped() : self->secondAddTapped();
            }
        };
    };
    // A delete changes nothing: the photo stays until another one replaces it.
    firstAddView.configure("Person1", 0, slotTap(true), [] {});
    secondAddView.configure("Person2", 0, slotTap(false), [] {});
}

void LXHugViewController::firstAddTapped() {
    currentImageIsFirst = true;
    presentSelectImageSheet();
}

void LXHugViewController::secondAddTapped() {
    currentImageIsFirst = false;
    presentSelectImageSheet();
}

void LXHugViewController::didTakePhoto(CompressedPhoto photo, std::filesystem::path file) {
    // The slot is the one whose add button was tapped last, as recorded in currentImageIsFirst.
    // The previous photo file of that slot is forgotten before it is replaced.
    auto& slot = currentImageIsFirst ? firstAddView : secondAddView;
    forgetPhotoFile(slot.imagePath());
    if (currentImageIsFirst) {
        firstImage = std::move(photo.image);
        firstImageData = std::move(photo.bytes);
    } else {
        secondImage = std::move(photo.image);
        secondImageData = std::move(photo.bytes);
    }
    slot.showPhoto(std::move(file));
}

void LXHugViewController::continueTapped() {
    // Both the image and its compressed bytes must be present for both people, or only the tip
    // shows.
    if (!firstImage || !firstImageData || !secondImage || !secondImageData) {
        showLocalizedTip("Please add a photo you want to decorate.");
        return;
    }
    startUpload();
}

std::vector<std::string> LXHugViewController::uploadedAddresses() const {
    // The list is read under its mutex, because upload completions append to it off the main
    // queue.
    std::lock_guard lock(filePickerURLArray->mutex);
    return filePickerURLArray->urls;
}

void LXHugViewController::startUpload() {
    // Each Continue is a submission of its own: its own token, uploads and address list. An earlier
    // submission still on its way runs on and is never fed by this one.
    auto list = std::make_shared<URLList>();
    // Replacing the list means earlier uploads still append to their own list, and that list is no
    // longer the one read by uploadedAddresses.
    filePickerURLArray = list;
    showLoading();
    isUploading = true;
    const auto weak = weakSelf<LXHugViewController>();
    LXFilePicker::requestToken([weak, list](std::optional<std::string> token) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (!token) {
            // Without a token nothing is uploaded and the submission ends.
            self->endSubmission(true);
            return;
        }
        if (!self->firstImageData || !self->secondImageData) {
            return;
        }
        // Both uploads share the token and this submission's list. Addresses are appended in the
        // order the uploads finish, not in slot order. For example, if the second photo finishes
        // first, the faces are sent second, then first.
        self->uploadPhoto(*token, *self->firstImageData, list);
        self->uploadPhoto(*token, *self->secondImageData, list);
    });
}

void LXHugViewController::uploadPhoto(const std::string& token, const std::string& bytes,
                                      const std::shared_ptr<URLList>& list) {
    const auto address = uploadAddress();
    if (!address) {
        return;
    }
    const auto weak = weakSelf<LXHugViewController>();
    const auto main = platform::services().mainQueue;
    // Each upload gets a new number as its key in uploads_. The returned handle is kept there
    // until the completion erases it on the main queue.
    const int number = nextUpload_++;
    uploads_[number] = LXFilePicker::upload(
        *address, token, bytes, [weak, main, list, number](std::optional<std::string> fileAddress) {
            // On the upload completion queue, one completion at a time: the append and the test for two
            // addresses cannot interleave. The screen itself is only touched on the main queue.
            std::optional<std::vector<std::string>> complete;
            if (fileAddress) {
                std::lock_guard lock(list->mutex);
                list->urls.push_back(*fileAddress);
                // Generation starts only on the append that makes exactly two addresses. Any later
                // append to the same list does not match.
                if (list->urls.size() == 2) {
                    complete = list->urls;
                }
            }
            main->async([weak, number, failed = !fileAddress, complete = std::move(complete)]() mutable {
                auto screen = weak.lock();
                if (!screen) {
                    return;
                }
                screen->uploads_.erase(number);
                // One failed upload ends the submission, even if the other upload succeeds.
                if (failed) {
                    screen->endSubmission(true);
                } else if (complete) {
                    screen->generate(std::move(*complete));
                }
            });
        });
}

nlohmann::json LXHugViewController::generateParameters() const {
    return parametersWithTemplateParams();
}

void LXHugViewController::generate(std::vector<std::string> faces) {
    // Without a template, the endpoint is looked up for UN_KNOWN.
    const auto address = generateEndpointName(model ? model->category : LXServerTemplateActionType::UN_KNOWN);
    std::vector<LXMultipartPart> parts;
    for (auto& face : faces) {
        parts.push_back({"faces", "", "", std::move(face)});
    }
    const auto weak = weakSelf<LXHugViewController>();
    LXSessionManager::shareInstance().POST(
        address, generateParameters(), std::move(parts),
        [weak](const LXSessionTask&, const std::optional<nlohmann::json>& answer) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            std::vector<platform::Image> photos;
            // finishGeneration gets both photos, or an empty list if either image is missing by
            // the time the answer arrives.
            if (self->firstImage && self->secondImage) {
                photos = {*self->firstImage, *self->secondImage};
            }
            self->finishGeneration(answer, std::move(photos));
        },
        [weak](const LXSessionTask&, const LXSessionError& error) {
            platform::print("hug generation failed: " + error.description);
            if (auto self = weak.lock()) {
                self->endSubmission(true);
            }
        });
}

nlohmann::json LXHugViewController::viewState() const {
    auto state = baseViewState();
    state["firstAddView"] = firstAddView.viewState();
    state["secondAddView"] = secondAddView.viewState();
    return state;
}

void LXHugViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "addFirst") {
        // Each add or delete action is routed to its slot's view. The delete handlers set in
        // viewDidLoad do nothing.
        firstAddView.tapped();
    } else if (action == "addSecond") {
        secondAddView.tapped();
    } else if (action == "deleteFirst") {
        firstAddView.deleteTapped();
    } else if (action == "deleteSecond") {
        secondAddView.deleteTapped();
    } else {
        LXTemplateBaseViewController::handleGesture(action, args);
    }
}

}  // namespace pictavo
