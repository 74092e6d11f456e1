// SPDX-License-Identifier: MIT
// How long the tool's window takes to open a menu, measured from outside on its X server:
//
//   menu_latency PID [SAMPLES]
//
// On the display DISPLAY names (a private Xvfb of the benchmark), it finds the mapped top-level
// window of process PID (_NET_WM_PID), gives it the keyboard focus, and then, SAMPLES times
// (default 10), presses F10 through the XTEST extension and waits for a new override-redirect
// window (the menu's popup) to be mapped; Escape closes it again before the next sample, and the
// samples are spread over about a second each so that they fall on different moments of the
// refresh passes. Prints one line per sample ("menu_ms 12.345") and a summary line
// ("menu samples=N median_ms=M max_ms=X"). The figure runs from sending the key until the server
// reports the popup mapped: the key's way to the tool, the tool's wait until its window thread is
// free, the menu's layout and the map request. The menu's first paint follows the map and is not
// in it.
//
// XTEST is spoken directly through libxcb's request interface (xcbext.h), so nothing beyond
// libxcb is needed. It acts on nothing but the window of PID and its own pointer and key events.
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>
#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_extension_t xtestExtension = {"XTEST", 0};
constexpr std::uint8_t kXTestFakeInput = 2;
constexpr std::uint32_t kKeysymF10 = 0xffc7;
constexpr std::uint32_t kKeysymEscape = 0xff1b;

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

void fakeKey(xcb_connection_t* connection, std::uint8_t keycode, bool press) {
  // The FakeInput request: type, detail, time, root, root x/y, device id (36 bytes).
  std::uint8_t request[36] = {};
  request[4] = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  request[5] = keycode;
  iovec parts[3] = {};
  parts[2].iov_base = request;
  parts[2].iov_len = sizeof request;
  xcb_protocol_request_t info = {};
  info.count = 1;
  info.ext = &xtestExtension;
  info.opcode = kXTestFakeInput;
  info.isvoid = 1;
  xcb_send_request(connection, 0, parts + 2, &info);
}

void tapKey(xcb_connection_t* connection, std::uint8_t keycode) {
  fakeKey(connection, keycode, true);
  fakeKey(connection, keycode, false);
  xcb_flush(connection);
}

std::optional<std::uint8_t> keycodeOf(xcb_connection_t* connection, std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const std::uint8_t first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, first, static_cast<std::uint8_t>(count)),
      nullptr));
  if (!mapping) return std::nullopt;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int perCode = mapping->keysyms_per_keycode;
  for (int code = 0; code < count; ++code) {
    for (int level = 0; level < perCode; ++level) {
      if (keysyms[code * perCode + level] == keysym) {
        return static_cast<std::uint8_t>(first + code);
      }
    }
  }
  return std::nullopt;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The mapped, managed top-level window of `pid`, or XCB_WINDOW_NONE.
xcb_window_t windowOf(xcb_connection_t* connection, xcb_window_t root, std::uint32_t pid) {
  const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
  if (!tree) return XCB_WINDOW_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, children[i]), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->override_redirect) {
      continue;
    }
    Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (property && xcb_get_property_value_length(property.get()) == 4) {
      std::uint32_t owner = 0;
      std::memcpy(&owner, xcb_get_property_value(property.get()), 4);
      if (owner == pid) return children[i];
    }
  }
  return XCB_WINDOW_NONE;
}

// Waits for the next event of `type` (a popup mapped or unmapped) until `deadline`; for a map,
// only an override-redirect window counts.
std::optional<xcb_window_t> waitFor(xcb_connection_t* connection, std::uint8_t type,
                                    std::optional<xcb_window_t> window,
                                    Clock::time_point deadline) {
  pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
  while (true) {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
      Reply<xcb_generic_event_t> event(raw);
      const std::uint8_t kind = event->response_type & 0x7f;
      if (kind != type) continue;
      if (kind == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
        if (map->override_redirect) return map->window;
      } else if (kind == XCB_UNMAP_NOTIFY) {
        const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get());
        if (!window || unmap->window == *window) return unmap->window;
      }
    }
    if (xcb_connection_has_error(connection)) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    ::poll(&descriptor, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s PID [SAMPLES]\n", argv[0]);
    return 2;
  }
  const auto pid = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const int samples = argc == 3 ? std::atoi(argv[2]) : 10;
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "menu_latency: cannot connect to the display\n");
    return 1;
  }
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xtestExtension);
  if (!xtest || !xtest->present) {
    std::fprintf(stderr, "menu_latency: the display has no XTEST extension\n");
    return 1;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  xcb_screen_t* screen = screens.data;
  const xcb_window_t root = screen->root;
  const auto f10 = keycodeOf(connection, kKeysymF10);
  const auto escape = keycodeOf(connection, kKeysymEscape);
  if (!f10 || !escape) {
    std::fprintf(stderr, "menu_latency: no key for F10 or Escape in the keyboard map\n");
    return 1;
  }

  xcb_window_t window = XCB_WINDOW_NONE;
  for (int tries = 0; tries < 100 && window == XCB_WINDOW_NONE; ++tries) {
    window = windowOf(connection, root, pid);
    if (window == XCB_WINDOW_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (window == XCB_WINDOW_NONE) {
    std::fprintf(stderr, "menu_latency: process %u shows no window\n", pid);
    return 1;
  }
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  // The pointer off the window, where it shows no tooltip (another override-redirect window).
  xcb_warp_pointer(connection, XCB_WINDOW_NONE, root, 0, 0, 0, 0,
                   static_cast<std::int16_t>(screen->width_in_pixels - 1),
                   static_cast<std::int16_t>(screen->height_in_pixels - 1));
  xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  xcb_flush(connection);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<double> times;
  for (int i = 0; i < samples; ++i) {
    while (xcb_generic_event_t* stale = xcb_poll_for_event(connection)) std::free(stale);
    const Clock::time_point sent = Clock::now();
    tapKey(connection, *f10);
    const auto popup =
        waitFor(connection, XCB_MAP_NOTIFY, std::nullopt, sent + std::chrono::seconds(10));
    if (!popup) {
      std::fprintf(stderr, "menu_latency: no menu opened within 10 s\n");
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    times.push_back(ms);
    std::printf("menu_ms %.3f\n", ms);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The first Escape closes the popup, the second leaves the menu bar.
    tapKey(connection, *escape);
    waitFor(connection, XCB_UNMAP_NOTIFY, *popup, Clock::now() + std::chrono::seconds(10));
    tapKey(connection, *escape);
    // Spread over the one-second refresh cycle: 0.3 s to 1.2 s between samples.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + (i * 379) % 900));
  }
  xcb_disconnect(connection);
  std::sort(times.begin(), times.end());
  const double median = times.empty() ? 0 : times[times.size() / 2];
  const double most = times.empty() ? 0 : times.back();
  std::printf("menu samples=%zu median_ms=%.3f max_ms=%.3f\n", times.size(), median, most);
  return 0;
}
