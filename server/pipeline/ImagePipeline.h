#pragma once

// The picture-making step of the reference server. Every generation kind turns the user's uploaded
// photos into new pictures through this one interface, so a real model server can take its place.

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace refserver {

enum class GenerationKind { Sticker, Baby, BabyBatch, Hug };

struct PipelineInput {
    // Raw bytes of every input photo, in the kind's order:
    // Sticker: {face}; Baby and BabyBatch: {father, mother}; Hug: {first person, second person}.
    std::vector<std::string> photos;
    std::string gender;     // Baby/BabyBatch: "random", "girl" or "boy" as sent by the client; may be empty
    std::string ethnicity;  // Baby/BabyBatch: the client's ethnicity value; may be empty
    std::string style;      // free text from the template ("params"); may be empty
};

struct GeneratedPicture {
    std::string label;  // e.g. "sticker_1", "baby", "age_3", "hug"
    std::string jpeg;   // encoded JPEG, longer side >= 1024 pixels
};

struct PipelineError {
    std::string reason;  // e.g. "no decodable picture", "picture too small"
};

using PipelineResult = std::variant<std::vector<GeneratedPicture>, PipelineError>;

class ImagePipeline {
  public:
    virtual ~ImagePipeline() = default;
    // Deterministic: the same kind and input give byte-identical pictures.
    // Sticker: at least 4 pictures; Baby: 1; BabyBatch: at least 5 (ages, youngest first); Hug: at least 2.
    virtual PipelineResult generate(GenerationKind kind, const PipelineInput& input) const = 0;
    // A cover picture for a catalogue template or banner, drawn from a seed text (deterministic), exactly
    // width x height pixels; empty when a side is outside 1..8192.
    virtual std::string coverPicture(const std::string& seed, int width, int height) const = 0;
};

// How the built-in pipeline decodes each photo (decodeJpeg): a shorter side below kPipelineMinShortSide
// is refused, a larger one is decoded at the smallest scale keeping kPipelineWorkingShortSide.
inline constexpr int kPipelineMinShortSide = 64;
inline constexpr int kPipelineWorkingShortSide = 1024;

// The built-in pipeline: classic image processing, no downloaded model.
std::unique_ptr<ImagePipeline> makeLocalImagePipeline();

}  // namespace refserver
