// The committed decor pictures: baseline JPEGs with three components that carry the segments an
// image editor leaves, and that the program's decoder reads at the sizes the window needs.
#include <gtest/gtest.h>

#include <string>

#include "platform/decor.h"
#include "ui/main_window.h"

namespace {

// The marker segments of a JPEG up to its first scan: (marker, payload) in file order.
std::vector<std::pair<int, std::string>> segments(std::string_view jpeg) {
    std::vector<std::pair<int, std::string>> found;
    std::size_t at = 2;  // after SOI
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length =
            static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
        found.emplace_back(marker, std::string(jpeg.substr(at + 4, length - 2)));
        if (marker == 0xDA) break;  // start of scan
        at += 2 + length;
    }
    return found;
}

TEST(Decor, PicturesAreBaselineJpegsWithEditorSegmentsAndDecodeAtTheirSizes) {
    const std::pair<int, int> sizes[] = {{696, 69}, {2, 69},   {2, 69},   {10, 3},
                                         {3, 10},   {138, 31}, {138, 31}, {138, 31}};
    const auto& pictures = 装饰图片();
    ASSERT_EQ(pictures.size(), std::size(sizes));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        bool exif = false, xmp = false, photoshop = false, icc = false, baseline_rgb = false;
        for (const auto& [marker, payload] : segments(pictures[i])) {
            exif |= marker == 0xE1 && payload.rfind(std::string("Exif\0\0", 6), 0) == 0;
            xmp |= marker == 0xE1 && payload.rfind("http://ns.adobe.com/xap/1.0/", 0) == 0;
            icc |= marker == 0xE2 && payload.rfind("ICC_PROFILE", 0) == 0;
            photoshop |= marker == 0xED && payload.rfind("Photoshop 3.0", 0) == 0;
            baseline_rgb |= marker == 0xC0 && payload.size() > 5 && payload[5] == 3;  // SOF0, three components
        }
        EXPECT_TRUE(exif && xmp && icc && photoshop) << "editor segments";
        EXPECT_TRUE(baseline_rgb);
        const QImage decoded = platform::DecodeJpeg(pictures[i]);
        EXPECT_EQ(decoded.width(), sizes[i].first);
        EXPECT_EQ(decoded.height(), sizes[i].second);
    }
    EXPECT_TRUE(platform::DecodeJpeg("no picture").isNull());
}

}  // namespace
