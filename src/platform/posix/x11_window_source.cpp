// SPDX-License-Identifier: MIT
#include "platform/posix/x11_window_source.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>
#include "platform/plain_text.h"
#include "platform/posix/window_title_text.h"

namespace platform::posix {

namespace {

// In 32-bit units: enough for one byte past the longest title kept, so that a cut can see
// whether it would split a character.
constexpr std::uint32_t kTitleWords = 64;
static_assert(kTitleWords * 4 > kMaxWindowTitleBytes);

bool isAscii(std::string_view text) {
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

// libxcb writes with plain writev, so a write that races with the server going away raises
// SIGPIPE, whose default action ends the program. The signal is held back on this thread while
// xcb runs and a SIGPIPE raised meanwhile is consumed, unless one was pending before.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~SigpipeGuard() {
    if (!blocked_) return;
    sigset_t pending;
    if (!wasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
  bool blocked_ = false;
};

}  // namespace

struct X11WindowSource::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_ewmh_connection_t ewmh{};
  bool ewmhReady = false;
  int screen = 0;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_atom_t compoundText = XCB_ATOM_NONE;
  xcb_atom_t wmState = XCB_ATOM_NONE;
  /// The server answers which local process a client is (X-Resource 1.2).
  bool clientPids = false;
  /// The window manager's word on keeping windows above the others, once asked.
  std::optional<bool> keepsAbove;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (ewmhReady) xcb_ewmh_connection_wipe(&ewmh);
    xcb_disconnect(xcb);  // also safe on the error object that a failed xcb_connect returns
  }

  bool broken() const { return xcb_connection_has_error(xcb) != 0; }

  static std::unique_ptr<Connection> open(const std::string& display) {
    auto conn = std::make_unique<Connection>();
    conn->xcb = xcb_connect(display.c_str(), &conn->screen);
    if (conn->broken()) return nullptr;
    static constexpr char kCompoundText[] = "COMPOUND_TEXT";
    static constexpr char kWmState[] = "WM_STATE";
    const xcb_intern_atom_cookie_t compoundCookie =
        xcb_intern_atom(conn->xcb, 0, sizeof kCompoundText - 1, kCompoundText);
    const xcb_intern_atom_cookie_t wmStateCookie =
        xcb_intern_atom(conn->xcb, 0, sizeof kWmState - 1, kWmState);
    // The extension's presence is known from the connection's set-up; its version is asked
    // together with the atoms.
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(conn->xcb, &xcb_res_id);
    std::optional<xcb_res_query_version_cookie_t> resVersion;
    if (res != nullptr && res->present != 0) resVersion = xcb_res_query_version(conn->xcb, 1, 2);
    xcb_intern_atom_cookie_t* ewmhCookies = xcb_ewmh_init_atoms(conn->xcb, &conn->ewmh);
    if (ewmhCookies == nullptr) return nullptr;
    // On failure this has already released what xcb_ewmh_init_atoms allocated.
    if (xcb_ewmh_init_atoms_replies(&conn->ewmh, ewmhCookies, nullptr) == 0) return nullptr;
    conn->ewmhReady = true;
    if (xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(conn->xcb, compoundCookie, nullptr)) {
      conn->compoundText = reply->atom;
      std::free(reply);
    }
    if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn->xcb, wmStateCookie, nullptr)) {
      conn->wmState = reply->atom;
      std::free(reply);
    }
    if (resVersion) {
      if (xcb_res_query_version_reply_t* reply =
              xcb_res_query_version_reply(conn->xcb, *resVersion, nullptr)) {
        conn->clientPids =
            reply->server_major > 1 || (reply->server_major == 1 && reply->server_minor >= 2);
        std::free(reply);
      }
    }
    if (conn->screen < 0 || conn->screen >= conn->ewmh.nb_screens) return nullptr;
    conn->root = conn->ewmh.screens[conn->screen]->root;
    return conn;
  }

  // Sends both questions at once: the answer to the one not needed is thrown away, which costs
  // less than a second round trip on a desktop without a window manager.
  std::vector<xcb_window_t> listWindows() {
    const xcb_get_property_cookie_t clientCookie = xcb_ewmh_get_client_list(&ewmh, screen);
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(xcb, root);
    std::vector<xcb_window_t> windows;
    xcb_ewmh_get_windows_reply_t clients;
    if (xcb_ewmh_get_client_list_reply(&ewmh, clientCookie, &clients, nullptr) != 0) {
      windows.assign(clients.windows, clients.windows + clients.windows_len);
      xcb_ewmh_get_windows_reply_wipe(&clients);
      xcb_discard_reply(xcb, treeCookie.sequence);
      return windows;
    }
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(xcb, treeCookie, nullptr)) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      windows.assign(children, children + xcb_query_tree_children_length(tree));
      std::free(tree);
    }
    return windows;
  }

  // The process of the client that made `window`, asked of the server (X-Resource's client ids):
  // how a window manager finds the process of a window that sets no _NET_WM_PID. The server
  // knows it for local clients only; 0 otherwise.
  xcb_res_query_client_ids_cookie_t askClientPid(xcb_window_t window) {
    const xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(xcb, 1, &wanted);
  }

  std::uint32_t clientPid(xcb_res_query_client_ids_cookie_t cookie) {
    xcb_res_query_client_ids_reply_t* reply = xcb_res_query_client_ids_reply(xcb, cookie, nullptr);
    if (reply == nullptr) return 0;
    std::uint32_t pid = 0;
    // Asked for the process id alone, the server answers with ids of that kind only: one value
    // of one number each.
    for (xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(reply);
         it.rem > 0 && pid == 0; xcb_res_client_id_value_next(&it)) {
      if (xcb_res_client_id_value_value_length(it.data) == 1) {
        pid = *xcb_res_client_id_value_value(it.data);
      }
    }
    std::free(reply);
    return pid;
  }

  // Whether the window manager lists _NET_WM_STATE_ABOVE among the hints it supports.
  bool supportsAbove() {
    xcb_ewmh_get_atoms_reply_t supported;
    if (xcb_ewmh_get_supported_reply(&ewmh, xcb_ewmh_get_supported(&ewmh, screen), &supported,
                                     nullptr) == 0) {
      return false;
    }
    bool result = false;
    for (std::uint32_t i = 0; i < supported.atoms_len; ++i) {
      result = result || supported.atoms[i] == ewmh._NET_WM_STATE_ABOVE;
    }
    xcb_ewmh_get_atoms_reply_wipe(&supported);
    return result;
  }

  // ICCCM's WM_STATE: the window manager sets it to IconicState on a window it minimised (and
  // unmapped).
  static bool iconic(xcb_connection_t* xcb, xcb_get_property_cookie_t cookie) {
    constexpr std::uint32_t kIconicState = 3;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(xcb, cookie, nullptr);
    if (reply == nullptr) return false;
    const bool result =
        reply->format == 32 && xcb_get_property_value_length(reply) >= 4 &&
        *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == kIconicState;
    std::free(reply);
    return result;
  }

  // _NET_WM_STATE holding _NET_WM_STATE_HIDDEN: how an EWMH window manager says "minimised".
  bool hidden(xcb_get_property_cookie_t cookie) {
    xcb_ewmh_get_atoms_reply_t states;
    if (xcb_ewmh_get_wm_state_reply(&ewmh, cookie, &states, nullptr) == 0) return false;
    bool result = false;
    for (std::uint32_t i = 0; i < states.atoms_len; ++i) {
      result = result || states.atoms[i] == ewmh._NET_WM_STATE_HIDDEN;
    }
    xcb_ewmh_get_atoms_reply_wipe(&states);
    return result;
  }

  std::string netWmName(xcb_get_property_cookie_t cookie) {
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_utf8_strings_reply(&ewmh, cookie, &name, nullptr) == 0) return {};
    std::string title = fitWindowTitle(std::string_view(name.strings, name.strings_len));
    xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    return title;
  }

  std::string wmName(xcb_get_property_cookie_t cookie) {
    xcb_icccm_get_text_property_reply_t name;
    if (xcb_icccm_get_text_property_reply(xcb, cookie, &name, nullptr) == 0) return {};
    const std::string_view raw(name.name, name.format == 8 ? name.name_len : 0);
    std::string text;
    if (name.encoding == XCB_ATOM_STRING) {
      text = text::latin1ToUtf8(raw);
    } else if (name.encoding == ewmh.UTF8_STRING) {
      text = std::string(raw);
    } else if (name.encoding == compoundText) {
      // Compound text starts out as ISO 8859-1; escape sequences switch to other character sets,
      // which are not decoded here (their bytes may well all be ASCII).
      if (raw.find('\x1b') == std::string_view::npos) {
        text = text::latin1ToUtf8(raw);
      }
    } else if (isAscii(raw)) {
      text = std::string(raw);
    }
    xcb_icccm_get_text_property_reply_wipe(&name);
    return fitWindowTitle(text);
  }
};

X11WindowSource::X11WindowSource(std::optional<std::string> display,
                                 std::chrono::milliseconds retryInterval)
    : retryInterval_(retryInterval) {
  if (display) {
    display_ = std::move(*display);
  } else if (const char* env = std::getenv("DISPLAY")) {
    display_ = env;
  }
}

X11WindowSource::~X11WindowSource() = default;

X11WindowSource::Connection* X11WindowSource::connection() {
  if (connection_) return connection_.get();
  if (display_.empty()) return nullptr;
  const auto now = std::chrono::steady_clock::now();
  if (lastAttempt_ && now - *lastAttempt_ < retryInterval_) return nullptr;
  lastAttempt_ = now;
  connection_ = Connection::open(display_);
  return connection_.get();
}

bool X11WindowSource::keepsWindowsAbove() {
  const SigpipeGuard guard;
  Connection* conn = connection();
  if (conn == nullptr) return false;
  if (!conn->keepsAbove) conn->keepsAbove = conn->supportsAbove();
  const bool keeps = *conn->keepsAbove;
  if (conn->broken()) {
    connection_.reset();
    lastAttempt_ = std::chrono::steady_clock::now();
    return false;
  }
  return keeps;
}

std::vector<TopLevelWindow> X11WindowSource::topLevelWindows() {
  const SigpipeGuard guard;
  Connection* conn = connection();
  if (conn == nullptr) return {};
  xcb_connection_t* xcb = conn->xcb;

  const std::vector<xcb_window_t> ids = conn->listWindows();
  struct Questions {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t pid;
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
    xcb_get_property_cookie_t wmState;
    xcb_get_property_cookie_t netWmState;
    std::optional<xcb_res_query_client_ids_cookie_t> clientPid;
  };
  std::vector<Questions> questions;
  questions.reserve(ids.size());
  for (const xcb_window_t id : ids) {
    questions.push_back({
        xcb_get_window_attributes(xcb, id),
        xcb_ewmh_get_wm_pid(&conn->ewmh, id),
        xcb_get_property(xcb, 0, id, conn->ewmh._NET_WM_NAME, conn->ewmh.UTF8_STRING, 0,
                         kTitleWords),
        xcb_get_property(xcb, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleWords),
        xcb_get_property(xcb, 0, id, conn->wmState, conn->wmState, 0, 2),
        xcb_ewmh_get_wm_state(&conn->ewmh, id),
        // Asked of every window, so that the call still waits for its answers only once.
        conn->clientPids ? std::optional(conn->askClientPid(id)) : std::nullopt,
    });
  }

  std::vector<TopLevelWindow> windows;
  windows.reserve(ids.size());
  for (const Questions& q : questions) {
    // Every answer is read, even for a window that is gone, so none is left queued.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(xcb, q.attributes, nullptr);
    TopLevelWindow window;
    if (xcb_ewmh_get_wm_pid_reply(&conn->ewmh, q.pid, &window.processId, nullptr) == 0) {
      window.processId = 0;
    }
    const std::uint32_t clientPid = q.clientPid ? conn->clientPid(*q.clientPid) : 0;
    if (window.processId == 0) window.processId = clientPid;
    window.title = conn->netWmName(q.netWmName);
    std::string legacyTitle = conn->wmName(q.wmName);
    if (window.title.empty()) window.title = std::move(legacyTitle);
    const bool iconic = Connection::iconic(xcb, q.wmState);
    const bool hidden = conn->hidden(q.netWmState);
    if (attributes == nullptr) continue;  // destroyed since it was listed
    // A minimised window is unmapped by its window manager, yet it is still the program's
    // window on the desktop (in the task bar), so it counts as shown.
    window.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE || iconic || hidden;
    std::free(attributes);
    windows.push_back(std::move(window));
  }

  if (conn->broken()) {
    connection_.reset();
    lastAttempt_ = std::chrono::steady_clock::now();
    return {};
  }
  return windows;
}

}  // namespace platform::posix
