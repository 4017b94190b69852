/*
 * Checks that HEIC pictures decode as upright bitmaps whatever the stored orientation, and that a
 * cut-short HEIC does not decode at all. The pictures are made with encodeHeic, so both tests skip
 * where libheif cannot encode HEVC.
 */
#include <gtest/gtest.h>

#include "ImageFixtures.h"
#include "Platform/Image.h"
#include "Platform/testing/HeifFixtures.h"

namespace {

using fixtures::kBlue;
using fixtures::kGreen;
using fixtures::kRed;
using fixtures::kWhite;

// A phone photo taken with the phone turned: stored sideways with a quarter turn to show it. The
// decoded picture is upright, whatever the stored turn.
TEST(Heif, DecodesHeicUprightFromItsStoredOrientation) {
    if (!platform::testing::canEncodeHeic()) {
        GTEST_SKIP() << "libheif has no HEVC encoder here to make the picture with";
    }
    // Distinct corner colours show where each turn moves every quadrant.
    const auto stored = fixtures::quadrants(64, 32);  // red, green / blue, white
    struct Case {
        int orientation;
        int width;
        int height;
        fixtures::Rgb topLeft, topRight, bottomLeft, bottomRight;
    };
    // Orientations 1, 3, 6 and 8 are EXIF's upright, half turn and two quarter turns; the quarter
    // turns swap width and height, and for 6 the stored bottom-left blue ends top-left.
    for (const auto& c : std::vector<Case>{
             {1, 64, 32, kRed, kGreen, kBlue, kWhite},
             {3, 64, 32, kWhite, kBlue, kGreen, kRed},
             {6, 32, 64, kBlue, kRed, kWhite, kGreen},
             {8, 32, 64, kGreen, kWhite, kRed, kBlue},
         }) {
        SCOPED_TRACE(c.orientation);
        const auto bytes = platform::testing::encodeHeic(*stored, c.orientation);
        ASSERT_TRUE(bytes.has_value());
        const auto image = platform::Image::decode(*bytes);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->sourceFormat(), platform::ImageFormat::heif);
        EXPECT_EQ(image->orientation(), platform::ImageOrientation::up);
        ASSERT_NE(image->bitmap(), nullptr);
        const auto& pixels = *image->bitmap();
        ASSERT_EQ(pixels.width(), c.width);
        ASSERT_EQ(pixels.height(), c.height);
        // Samples each quadrant's centre, away from the edges where lossy coding blends colours,
        // hence the tolerance of 40.
        const int qx = c.width / 4;
        const int qy = c.height / 4;
        EXPECT_TRUE(fixtures::near(fixtures::pixel(pixels, qx, qy), c.topLeft, 40));
        EXPECT_TRUE(fixtures::near(fixtures::pixel(pixels, 3 * qx, qy), c.topRight, 40));
        EXPECT_TRUE(fixtures::near(fixtures::pixel(pixels, qx, 3 * qy), c.bottomLeft, 40));
        EXPECT_TRUE(fixtures::near(fixtures::pixel(pixels, 3 * qx, 3 * qy), c.bottomRight, 40));
    }
}

TEST(Heif, TruncatedHeicDoesNotDecode) {
    if (!platform::testing::canEncodeHeic()) {
        GTEST_SKIP() << "libheif has no HEVC encoder here to make the picture with";
    }
    const auto bytes = platform::testing::encodeHeic(*fixtures::solid(16, 16, kRed), 1);
    ASSERT_TRUE(bytes.has_value());
    // Half the file and only its first 24 bytes must both give no image rather than a partial one.
    EXPECT_FALSE(platform::Image::decode(bytes->substr(0, bytes->size() / 2)).has_value());
    EXPECT_FALSE(platform::Image::decode(bytes->substr(0, 24)).has_value());
}

}  // namespace
