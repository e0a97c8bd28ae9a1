// Does to a window what a window manager or the user would, for the tests that start the
// real program under Xvfb (where no window manager runs):
//   kelmo-xwindow close WINDOW-ID     asks the window to close (WM_DELETE_WINDOW)
//   kelmo-xwindow move WINDOW-ID X Y  moves it
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kelmo-xwindow close ID | move ID X Y\n");
        return 2;
    }
    const std::string command = argv[1];
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "kelmo-xwindow: no display\n");
        return 1;
    }
    int rc = 0;
    if (command == "close") {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(c, "WM_PROTOCOLS");
        event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
    } else if (command == "move" && argc == 5) {
        const uint32_t values[] = {static_cast<uint32_t>(std::atoi(argv[3])),
                                   static_cast<uint32_t>(std::atoi(argv[4]))};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    } else {
        std::fprintf(stderr, "kelmo-xwindow: unknown command %s\n", command.c_str());
        rc = 2;
    }
    xcb_flush(c);
    xcb_disconnect(c);
    return rc;
}
