// Draws the window's decor pictures and writes them as baseline JPEGs with three components, each
// carrying Exif, XMP, Photoshop and ICC-profile segments (as pictures saved by an image editor do;
// the program's decoder skips them), into the folder it is given (ui/decor/, committed):
//   top_a.jpg 696x69   the header band            top_b.jpg 2x69   left end cap
//   top_c.jpg 2x69     right end cap              line_h.jpg 10x3  line_v.jpg 3x10  groove lines
//   button_normal.jpg, button_hover.jpg, button_disabled.jpg 138x31
//
//   make_decor FOLDER
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>  // needs size_t and FILE declared first

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb hex(std::uint32_t value) {
    return {static_cast<double>(value >> 16 & 0xff), static_cast<double>(value >> 8 & 0xff),
            static_cast<double>(value & 0xff)};
}

using Painter = std::function<Rgb(int x, int y)>;

// The segments an editor leaves in its files; small but well-formed.
std::vector<unsigned char> exif() {
    const unsigned char data[] = {'E',  'x',  'i', 'f', 0,   0,            // identifier
                                  'I',  'I',  42,  0,   8,   0,   0,   0,  // little-endian TIFF header
                                  1,    0,                                 // one entry
                                  0x31, 0x01, 2,   0,   11,  0,   0,   0,   26,  0,   0,
                                  0,                   // Software, ASCII, 11 bytes at 26
                                  0,    0,    0,   0,  // no next directory
                                  'O',  's',  't', 'r', 'e', 'v', 'a', 'l', 'e', 'n', 0};
    return {data, data + sizeof data};
}

std::vector<unsigned char> xmp() {
    const std::string text =
        std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"Ostrevalen "
        "decor\"/>"
        "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    return {text.begin(), text.end()};
}

std::vector<unsigned char> photoshop() {
    std::vector<unsigned char> data;
    const std::string id = "Photoshop 3.0";
    data.insert(data.end(), id.begin(), id.end());
    data.push_back(0);
    // One image resource block: 8BIM, id 0x0404 (IPTC), empty name, length 0.
    const unsigned char block[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 0};
    data.insert(data.end(), block, block + sizeof block);
    return data;
}

// A minimal ICC profile header (128 bytes) and an empty tag table, in an APP2 segment.
std::vector<unsigned char> icc() {
    std::vector<unsigned char> profile(132, 0);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            profile[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
    };
    put32(0, 132);                                  // profile size
    put32(8, 0x02100000);                           // version 2.1
    std::memcpy(&profile[12], "mntrRGB XYZ ", 12);  // class, colour space, connection space
    std::memcpy(&profile[36], "acsp", 4);
    put32(68, 0x0000F6D6);  // the connection space's illuminant, D50
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 0);  // no tags
    std::vector<unsigned char> data;
    const std::string id = "ICC_PROFILE";
    data.insert(data.end(), id.begin(), id.end());
    data.push_back(0);
    data.push_back(1);  // chunk 1
    data.push_back(1);  // of 1
    data.insert(data.end(), profile.begin(), profile.end());
    return data;
}

bool write(const std::string& file, int width, int height, const Painter& paint) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // No chroma subsampling: thin lines and end caps keep their colours.
    for (int i = 0; i < 3; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    const auto marker = [&](int code, const std::vector<unsigned char>& data) {
        jpeg_write_marker(&info, code, data.data(), static_cast<unsigned>(data.size()));
    };
    marker(JPEG_APP0 + 1, exif());
    marker(JPEG_APP0 + 1, xmp());
    marker(JPEG_APP0 + 2, icc());
    marker(JPEG_APP0 + 13, photoshop());
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb colour = paint(x, y);
            row[static_cast<std::size_t>(x) * 3 + 0] =
                static_cast<JSAMPLE>(std::clamp(std::lround(colour.r), 0L, 255L));
            row[static_cast<std::size_t>(x) * 3 + 1] =
                static_cast<JSAMPLE>(std::clamp(std::lround(colour.g), 0L, 255L));
            row[static_cast<std::size_t>(x) * 3 + 2] =
                static_cast<JSAMPLE>(std::clamp(std::lround(colour.b), 0L, 255L));
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(out) == 0;
}

// The header band: green to lime from left to right, pale sweeps at both ends, a light top line.
Rgb header(int x, int y) {
    const double t = x / 695.0;
    Rgb colour = mix(hex(0x689120), hex(0x8ac400), std::min(1.0, t * 1.15));
    const auto sweep = [&](double centre_x, double radius, double strength) {
        const double dx = x - centre_x, dy = y - 110.0;
        const double distance = std::sqrt(dx * dx + dy * dy);
        const double band = std::exp(-std::pow((distance - radius) / 9.0, 2));
        colour = mix(colour, hex(0xffffff), band * strength);
    };
    if (x > 8 && x < 220) sweep(40, 120, 0.16);
    if (x > 480 && x < 688) sweep(650, 118, 0.18);
    if (y == 0) colour = mix(colour, hex(0xffffff), 0.55);
    return colour;
}

Painter button(std::uint32_t top, std::uint32_t bottom) {
    return [top, bottom](int x, int y) {
        if (x == 0 || y == 0 || x == 137 || y == 30) return hex(0x1d1d1d);  // the outline
        Rgb colour = mix(hex(top), hex(bottom), (y - 1) / 28.0);
        if (y == 1) colour = mix(colour, hex(0xffffff), 0.25);  // the lighter first inner line
        return colour;
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_decor FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto groove = [](int position) { return position == 1 ? hex(0x1f1f1f) : hex(0x5c5c5c); };
    const bool written =
        write(folder + "/top_a.jpg", 696, 69, header) &&
        write(folder + "/top_b.jpg", 2, 69, [](int, int y) { return mix(hex(0x5c9008), hex(0x709d26), y / 68.0); }) &&
        write(folder + "/top_c.jpg", 2, 69, [](int, int) { return hex(0xc1db82); }) &&
        write(folder + "/line_h.jpg", 10, 3, [&](int, int y) { return groove(y); }) &&
        write(folder + "/line_v.jpg", 3, 10, [&](int x, int) { return groove(x); }) &&
        write(folder + "/button_normal.jpg", 138, 31, button(0x6c6c6c, 0x515151)) &&
        write(folder + "/button_hover.jpg", 138, 31, button(0x848484, 0x5e5e5e)) &&
        write(folder + "/button_disabled.jpg", 138, 31, button(0xdadada, 0xcfcfcf));
    if (!written) {
        std::fprintf(stderr, "make_decor: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
