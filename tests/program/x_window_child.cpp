// SPDX-License-Identifier: MIT
// A child of the program tests with one top-level X window: `x_window_child DISPLAY TITLE READY`
// maps a window titled TITLE (_NET_WM_NAME) that names this process (_NET_WM_PID) on DISPLAY,
// writes the file READY once the server has it, and then waits until it is ended.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: x_window_child DISPLAY TITLE READY\n");
    return 2;
  }
  xcb_connection_t* connection = xcb_connect(argv[1], nullptr);
  if (xcb_connection_has_error(connection) != 0) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 40, 30, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_NAME"),
                      atom(connection, "UTF8_STRING"), 8,
                      static_cast<std::uint32_t>(std::strlen(argv[2])), argv[2]);
  xcb_map_window(connection, window);
  // A round trip: everything sent before is carried out once its answer is here.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  if (std::FILE* ready = std::fopen(argv[3], "w")) std::fclose(ready);
  while (true) ::pause();
}
