// The desktop's "is it alive" ping, as a window manager sends it: a _NET_WM_PING message to a
// window every 50 ms, whose answer the window sends back to the root window. Prints how long the
// window left a ping unanswered at the longest; a ping still unanswered at the end counts up to then.
//
//   wm_ping WINDOW SECONDS     (WINDOW in decimal or 0x hexadecimal, as xdotool prints it)
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wm_ping WINDOW SECONDS\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const auto run_for = std::chrono::milliseconds(static_cast<long>(std::atof(argv[2]) * 1000));
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "wm_ping: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
    // Qt sends its answer to the root window for the structure or the substructure (versions differ).
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    const auto started = Clock::now();
    std::map<std::uint32_t, Clock::time_point> waiting;  // by the ping's number
    Clock::duration longest{};
    std::uint32_t sent = 0, answered = 0;
    auto next = started;
    while (Clock::now() - started < run_for) {
        if (Clock::now() >= next) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols;
            message.data.data32[0] = ping;
            message.data.data32[1] = ++sent;  // stands in for the timestamp
            message.data.data32[2] = window;
            waiting[sent] = Clock::now();
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            xcb_flush(connection);
            next += std::chrono::milliseconds(50);
        }
        pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        poll(&readable, 1, static_cast<int>(std::max<long long>(0, left)));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
                const auto found = waiting.find(reply->data.data32[1]);
                if (reply->type == protocols && reply->data.data32[0] == ping && reply->data.data32[2] == window &&
                    found != waiting.end()) {
                    longest = std::max(longest, Clock::now() - found->second);
                    waiting.erase(found);
                    ++answered;
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection)) break;
    }
    for (const auto& [number, when] : waiting) longest = std::max(longest, Clock::now() - when);
    std::printf("longest=%.3f answered=%u sent=%u\n", std::chrono::duration<double>(longest).count(), answered, sent);
    xcb_disconnect(connection);
    return 0;
}
