/*
 * Builds the fixture that the template tests share on top of AppTest. It provides a window whose
 * root navigation stack holds HomeStandIn, and a Pictures folder under the platform root whose
 * path is stored in user defaults under kLXPicturesDirectoryKey. Its helpers write generated JPEG
 * or PNG bytes into that folder. Tests push their screen with pushed, then call settle after any
 * action that hands work to the background queue, since results arrive only once both queues have
 * run.
 */
#pragma once

// The creation flow's tests: a window with a navigation stack whose root stands in for the home
// catalogue, a Pictures folder of the test's own for the pickers, pictures made in code, and a way
// to let background compression finish without sleeping.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Template/Base/LXMediaLibrary.h"
#include "Pictavo/Class/Template/Base/LXTemplateBaseViewController.h"
#include "Platform/Image.h"
#include "Platform/Storage.h"
#include "Platform/ui/Window.h"
#include "tests/support/AppTestFixture.h"

namespace pictavo::testing {

// Gives the stack a root beneath the pushed screen, with a view name of its own.
class HomeStandIn : public LXBaseViewController {
  public:
    std::string viewName() const override { return "HomeStandIn"; }
};

// A picture with smooth colour gradients and a little texture, like a photo.
inline std::shared_ptr<platform::Bitmap> gradient(int width, int height) {
    auto bitmap = platform::Bitmap::create(width, height, platform::PixelFormat::rgb8);
    for (int y = 0; y < height; ++y) {
        auto* row = bitmap->row(y);
        for (int x = 0; x < width; ++x) {
            // Red rises with x and green with y, each from 0 to just under 255; for x = 20 of
            // width 40, red is 20 * 255 / 40 = 127.
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / width);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);
            // Blue XORs the indexes of 7-by-5 pixel cells and keeps the low six bits, so it stays
            // within 0 to 63.
            row[3 * x + 2] = static_cast<std::uint8_t>(((x / 7) ^ (y / 5)) & 0x3f);
        }
    }
    return bitmap;
}

inline std::string jpegPicture(int width, int height, double quality = 0.9) {
    return *platform::encodeJpeg(platform::Image(gradient(width, height)), quality);
}

// An RGB PNG through libpng.
inline std::string pngPicture(int width, int height) {
    const auto bitmap = gradient(width, height);
    std::string out;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    // The write callback appends each chunk libpng emits to out through the io pointer; no flush
    // callback is given.
    png_set_write_fn(
        writer, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    // Eight bits per channel in RGB, matching the three bytes per pixel of the gradient's rgb8
    // rows.
    png_set_IHDR(writer, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(writer, const_cast<png_bytep>(bitmap->row(y)));
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return out;
}

class TemplateTest : public AppTest {
  protected:
    TemplateTest() {
        // The window is 844 points tall, the height against which the source sheet tests measure
        // the sheet's position.
        window = platform::ui::Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
        home = std::make_shared<HomeStandIn>();
        nav = LXBaseNavigationController::withRoot(home, true);
        window->setRootScreen(nav);
        window->makeKeyAndVisible();
        pictures = platform.root / "Pictures";
        std::filesystem::create_directories(pictures);
        // The pickers look up their folder under this key, so the files added with addPicture are
        // what they list.
        platform.services.userDefaults->setString(kLXPicturesDirectoryKey, pictures.string());
    }

    template <class T>
    std::shared_ptr<T> pushed(std::shared_ptr<T> screen) {
        nav->pushViewController(screen);
        return screen;
    }

    // Runs the main queue and the background queue until neither has work left.
    void settle() {
        // Four rounds let work pass between the two queues a few times, each queue picking up what
        // the other posted; the last main run handles replies from the final drain.
        for (int round = 0; round < 4; ++round) {
            platform.mainQueue->runUntilIdle();
            platform.services.backgroundQueue->drain();
        }
        platform.mainQueue->runUntilIdle();
    }

    std::filesystem::path addPicture(const std::string& name, const std::string& bytes) {
        const auto path = pictures / name;
        // A failed write is recorded as a test failure, but the path is returned anyway.
        EXPECT_TRUE(platform::writeFileAtomically(path, bytes));
        return path;
    }

    std::vector<std::string> tipTexts() const {
        std::vector<std::string> texts;
        for (const auto& tip : window->tips()) {
            texts.push_back(tip.text);
        }
        return texts;
    }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<HomeStandIn> home;
    std::shared_ptr<LXBaseNavigationController> nav;
    std::filesystem::path pictures;
};

}  // namespace pictavo::testing
