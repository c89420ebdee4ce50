// The header's title and brand labels and the caption, as the created event leaves them.
#include <gtest/gtest.h>

#include "platform/testing/automation.h"
#include "platform/hand_over.h"
#include "platform/process.h"
#include "runtime/text.h"
#include "tests/support/program_driver.h"
#include "ui/main_window.h"
#include "ui/title.h"
#include "ui/control_names.h"

namespace {

namespace automation = platform::automation;

TEST(Title, TheTitleIsNineteenPixelsABrandLabelAfterItAndTheCaptionOnce) {
    test_support::run_program([] {
        // "Ostrevalen": 10 bytes.
        EXPECT_EQ(automation::ControlGeometry(控件::显示_程序名称)->width, 190);
        EXPECT_EQ(automation::ControlGeometry(控件::背景_Kestrune软件)->left, 208);
        const std::string caption = automation::WindowCaption();
        EXPECT_EQ(caption, 连接文本("KestruneOstrevalen - Ver 1.0 - 官方网站: ", 制造商_网址));

        // Two double-byte characters are four bytes: 76 pixels, and the brand label at 76 + 16 + 2.
        ASSERT_TRUE(platform::RunOnUserInterfaceThread([] {
            程序_名称 = "网络";
            调整标题();
        }));
        EXPECT_EQ(automation::ControlGeometry(控件::显示_程序名称)->width, 76);
        EXPECT_EQ(automation::ControlGeometry(控件::显示_程序名称)->left, 16);
        EXPECT_EQ(automation::ControlGeometry(控件::背景_Kestrune软件)->left, 94);
        EXPECT_EQ(automation::ControlText(控件::显示_程序名称), "网络");
        EXPECT_EQ(automation::WindowCaption(), 连接文本("Kestrune网络 - Ver 1.0 - 官方网站: ", 制造商_网址));

        // The header labels' faces: the one named for the title is substituted by the CJK face the
        // program ships with, at the character heights of the description.
        for (const auto& [label, pixels] : {std::pair{控件::显示_程序名称, 37}, std::pair{控件::背景_Kestrune软件, 24},
                                            std::pair{控件::显示_提示信息, 13}, std::pair{控件::标签1, 12}}) {
            const auto font = automation::ControlFont(label);
            EXPECT_EQ(font.family, "WenQuanYi Micro Hei") << label;
            EXPECT_EQ(font.pixel_size, pixels) << label;
        }
    });
}

}  // namespace
