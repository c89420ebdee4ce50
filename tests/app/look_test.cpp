// What the window shows, probed pixel by pixel where it matters: the client background, the header
// band's ends, a groove line, the image buttons in each state and the coloured texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/testing/automation.h"
#include "tests/support/program_driver.h"
#include "ui/control_names.h"

namespace {

namespace automation = platform::automation;

// Within `tolerance` on each channel: JPEG pictures and antialiased text are near, not exact.
::testing::AssertionResult near(std::uint32_t actual, std::uint32_t expected, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>(actual >> shift & 0xff), e = static_cast<int>(expected >> shift & 0xff);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "#%06X is not near #%06X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// Whether any pixel of the control's area is near `colour`.
bool shows_colour(const automation::Picture& picture, const automation::Geometry& area, std::uint32_t colour) {
    for (int y = area.top; y < area.top + area.height; ++y)
        for (int x = area.left; x < area.left + area.width; ++x)
            if (near(picture.at(x, y), colour, 24)) return true;
    return false;
}

TEST(Look, BackgroundHeaderGrooveAndColouredTexts) {
    test_support::run_program([] {
        const automation::Picture picture = automation::GrabWindow();
        ASSERT_EQ(picture.width, 508);
        ASSERT_EQ(picture.height, 483);
        const auto close = *automation::ControlGeometry(控件::功能_关闭软件);
        EXPECT_TRUE(near(picture.at(close.left + close.width + 2, close.top + close.height / 2), 0x4D4D4D, 0));

        const auto header = *automation::ControlGeometry(控件::背景_Top_A);
        EXPECT_TRUE(near(picture.at(header.left + 3, header.top + 35), 0x689120, 16)) << "header's left end";
        EXPECT_TRUE(near(picture.at(header.left + header.width - 4, header.top + 35), 0x8AC400, 16))
            << "header's right end";

        const auto line = *automation::ControlGeometry(控件::背景_底边线_B);
        const int middle = line.left + line.width / 2;
        EXPECT_TRUE(near(picture.at(middle, line.top), 0x5C5C5C, 12));
        EXPECT_TRUE(near(picture.at(middle, line.top + 1), 0x1F1F1F, 12));
        EXPECT_TRUE(near(picture.at(middle, line.top + 2), 0x5C5C5C, 12));

        EXPECT_TRUE(shows_colour(picture, *automation::ControlGeometry(控件::显示_提示信息), 0x95CA1A))
            << "status text";
        EXPECT_TRUE(shows_colour(picture, *automation::ControlGeometry(控件::编辑框1), 0xFF8000)) << "address text";
        const auto list = *automation::ControlGeometry(控件::显示_扫描结果);
        EXPECT_TRUE(near(picture.at(list.left + list.width / 2, list.top + list.height / 2), 0x4D4D4D, 0)) << "list";
    });
}

// A button's states: the normal picture; the lighter hover picture; pressed, the hover picture one
// pixel right and down with the sunken edge showing along the top and left; released outside,
// normal again; disabled, the light grey picture.
TEST(Look, ImageButtonStates) {
    test_support::run_program([] {
        const auto button = *automation::ControlGeometry(控件::功能_主要功能);
        const int x = button.left, y = button.top;
        const auto grab = [] { return automation::GrabWindow(); };

        auto picture = grab();
        EXPECT_TRUE(near(picture.at(x + 10, y + 15), 0x5E5E5E, 12)) << "normal";
        EXPECT_TRUE(near(picture.at(x, y), 0x1D1D1D, 16)) << "normal: the picture's outline, no edge";

        ASSERT_TRUE(automation::Hover(控件::功能_主要功能, true));
        picture = grab();
        EXPECT_TRUE(near(picture.at(x + 10, y + 15), 0x717171, 12)) << "hover";
        // The raised edge lies under the picture, which covers the whole button.
        EXPECT_TRUE(near(picture.at(x, y), 0x1D1D1D, 16)) << "hover: the picture's outline";

        ASSERT_TRUE(automation::Press(控件::功能_主要功能));
        picture = grab();
        EXPECT_TRUE(near(picture.at(x + 1, y + 1), 0x1D1D1D, 16)) << "pressed: the outline moved one pixel";
        EXPECT_FALSE(near(picture.at(x, y), 0x1D1D1D, 16)) << "pressed: the sunken edge shows along the top";
        EXPECT_EQ(picture.at(x + 20, y), picture.at(x, y + 20)) << "pressed: the same edge colour top and left";
        EXPECT_TRUE(near(picture.at(x + 11, y + 16), 0x717171, 12)) << "pressed: the hover picture";

        ASSERT_TRUE(automation::Release(控件::功能_主要功能, false));
        picture = grab();
        EXPECT_TRUE(near(picture.at(x + 10, y + 15), 0x5E5E5E, 12)) << "released outside";
        EXPECT_TRUE(near(picture.at(x, y), 0x1D1D1D, 16));
        EXPECT_EQ(automation::ControlText(控件::显示_提示信息), "尚未开始扫描") << "a release outside does not click";

        ASSERT_TRUE(automation::Enable(控件::功能_主要功能, false));
        picture = grab();
        EXPECT_TRUE(near(picture.at(x + 10, y + 15), 0xD4D4D4, 12)) << "disabled";
        ASSERT_TRUE(automation::Enable(控件::功能_主要功能, true));
    });
}

}  // namespace
