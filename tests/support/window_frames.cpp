// What a window shows, as a camera would see it: the window's pixels read from the X server every
// 25 ms, with nothing asked of the program itself (no accessibility bus), so that a test can tell
// when each row was drawn on the screen. Each frame goes to FILE as a line
// "frame SECONDS WIDTH HEIGHT" (SECONDS: the wall clock, as `date +%s.%N` gives it) followed by
// WIDTH x HEIGHT bytes, the brightness of each pixel (0 to 255), row by row.
//
//   window_frames WINDOW SECONDS FILE     (WINDOW in decimal or 0x hexadecimal, as xdotool prints it)
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_frames WINDOW SECONDS FILE\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const auto run_for = std::chrono::milliseconds(static_cast<long>(std::atof(argv[2]) * 1000));
    const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(argv[3], "wb"));
    if (!out) {
        std::perror("window_frames: fopen");
        return 1;
    }
    const std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get())) {
        std::fprintf(stderr, "window_frames: no X display\n");
        return 1;
    }
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), window), nullptr);
    if (!geometry) {
        std::fprintf(stderr, "window_frames: no window %s\n", argv[1]);
        return 1;
    }
    const std::uint16_t width = geometry->width, height = geometry->height;
    std::free(geometry);

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto next = started;
    std::vector<unsigned char> brightness(static_cast<std::size_t>(width) * height);
    while (Clock::now() - started < run_for) {
        const auto taken = std::chrono::system_clock::now();
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection.get(),
            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
        if (!image) {
            std::fprintf(stderr, "window_frames: the window is gone\n");
            return 1;
        }
        // 24-bit colour comes 4 bytes a pixel, blue, green, red, unused.
        const std::size_t length = xcb_get_image_data_length(image);
        const unsigned char* pixels = xcb_get_image_data(image);
        if (length < brightness.size() * 4) {
            std::free(image);
            std::fprintf(stderr, "window_frames: not a 32-bit image\n");
            return 1;
        }
        for (std::size_t i = 0; i < brightness.size(); ++i)
            brightness[i] =
                static_cast<unsigned char>((pixels[4 * i] + 6 * pixels[4 * i + 1] + 3 * pixels[4 * i + 2]) / 10);
        std::free(image);
        const double seconds = std::chrono::duration<double>(taken.time_since_epoch()).count();
        std::fprintf(out.get(), "frame %.6f %u %u\n", seconds, width, height);
        std::fwrite(brightness.data(), 1, brightness.size(), out.get());
        next += std::chrono::milliseconds(25);
        std::this_thread::sleep_until(next);
    }
    return 0;
}
