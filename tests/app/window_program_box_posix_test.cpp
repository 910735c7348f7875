// The window program's refusals before its window, with a display: a user who started it
// from the desktop's menu reads no standard error, so the refusal comes up in a box too.
// The program runs on a private X server of the test's own and is driven from outside, as
// the user's keys reach it: its box is found among the server's windows and sent Return.
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr const char* kXServer = "/usr/bin/Xvfb";
// The keyboard symbol of the Return key.
constexpr xcb_keysym_t kReturnSymbol = 0xff0d;

// An X server of the test's own, on a display number of its choosing ("-displayfd 1"
// writes it to standard output once the server takes connections).
class PrivateXServer {
 public:
  PrivateXServer() : server_(Options()) {
    const auto end = steady_clock::now() + seconds(20);
    while (server_.out().find('\n') == std::string::npos && steady_clock::now() < end &&
           server_.Pump(milliseconds(50))) {
    }
    const std::string& said = server_.out();
    if (said.find('\n') != std::string::npos) display_ = ":" + said.substr(0, said.find('\n'));
  }

  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  // Ends the server as its owner would, so that it takes its socket and lock file away.
  ~PrivateXServer() {
    if (server_.Signal(SIGTERM)) (void)server_.WaitForExit(seconds(10));
  }

  // Empty when the server did not start.
  const std::string& display() const { return display_; }
  std::string Describe() const { return server_.Describe() + "\n" + server_.err(); }

 private:
  static ChildOptions Options() {
    ChildOptions options;
    options.program = kXServer;
    options.arguments = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    return options;
  }

  ChildProcess server_;
  std::string display_;
};

// One connection to the X server, for finding the program's windows and typing into them.
class XConnection {
 public:
  explicit XConnection(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  ~XConnection() { xcb_disconnect(connection_); }

  bool ok() const { return xcb_connection_has_error(connection_) == 0; }

  // The shown top-level windows whose title (WM_NAME) is `title`.
  std::vector<xcb_window_t> ShownWindowsTitled(const std::string& title) {
    std::vector<xcb_window_t> found;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, Root()), nullptr), &std::free);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      if (IsShown(children[i]) && TitleOf(children[i]) == title) found.push_back(children[i]);
    }
    return found;
  }

  // Presses and releases Return with `window` as the event's window, as a tool that types
  // into a window does.
  bool PressReturn(xcb_window_t window) {
    const std::optional<xcb_keycode_t> key = KeycodeOf(kReturnSymbol);
    if (!key) return false;
    for (uint8_t type : {uint8_t{XCB_KEY_PRESS}, uint8_t{XCB_KEY_RELEASE}}) {
      xcb_key_press_event_t event;
      std::memset(&event, 0, sizeof event);
      event.response_type = type;
      event.detail = *key;
      event.time = XCB_CURRENT_TIME;
      event.root = Root();
      event.event = window;
      event.child = XCB_NONE;
      event.same_screen = 1;
      const uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
      xcb_send_event(connection_, 0, window, mask, reinterpret_cast<const char*>(&event));
    }
    return xcb_flush(connection_) > 0;
  }

 private:
  xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

  bool IsShown(xcb_window_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr),
        &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  std::string TitleOf(xcb_window_t window) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
                               nullptr),
        &std::free);
    if (!name) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                       static_cast<size_t>(xcb_get_property_value_length(name.get())));
  }

  std::optional<xcb_keycode_t> KeycodeOf(xcb_keysym_t symbol) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)),
            nullptr),
        &std::free);
    if (!mapping) return std::nullopt;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    for (int key = 0; key < count; ++key) {
      for (int column = 0; column < perKey; ++column) {
        if (symbols[key * perKey + column] == symbol) return static_cast<xcb_keycode_t>(setup->min_keycode + key);
      }
    }
    return std::nullopt;
  }

  xcb_connection_t* connection_;
};

// A malformed settings file beside the program, started from the desktop's menu: the
// refusal, which standard error carries as without a display, comes up in a box titled
// with the program's name that waits for the user; its OK (Return) ends the program with
// the status of a bad setting.
TEST(WindowProgramWithADisplay, ShowsARefusedSettingInABoxUntilItsOkEndsTheProgram) {
  ASSERT_EQ(access(kXServer, X_OK), 0) << kXServer << " (the xvfb package) is needed";
  PrivateXServer server;
  ASSERT_FALSE(server.display().empty()) << "the X server did not start: " << server.Describe();
  XConnection x(server.display());
  ASSERT_TRUE(x.ok()) << "no connection to " << server.display();

  ScopedTempDir card;
  const std::filesystem::path program = PathFromUtf8(TARVELLO_GUI_PATH);
  const std::string copy = card.Join(Utf8FromPath(program.filename()));
  std::filesystem::copy_file(program, PathFromUtf8(copy));
  const std::string settings = card.Join("tarvello.ini");
  ASSERT_TRUE(WriteFileBytes(settings, "# the update server\nhost = updates.example.net/upload\n"));

  ChildOptions options;
  options.program = copy;
  options.directory = card.path();
  options.environment = {{"DISPLAY", server.display()},
                         {"QT_QPA_PLATFORM", "xcb"},
                         {"XDG_CONFIG_HOME", "/nonexistent/configuration"}};
  options.unsetEnvironment = {"WAYLAND_DISPLAY", "TARVELLO_UPDATE_HOST", "XDG_RUNTIME_DIR"};
  ChildProcess child(options);
  ASSERT_TRUE(child.ok());

  std::vector<xcb_window_t> boxes;
  const auto end = steady_clock::now() + seconds(30);
  while (boxes.empty() && steady_clock::now() < end && child.Pump(milliseconds(50))) {
    boxes = x.ShownWindowsTitled("tarvello");
  }
  ASSERT_EQ(boxes.size(), 1u) << "no box came up: " << child.Describe() << "\n" << child.err();
  // The box waits for the user; the line is on standard error already, alone.
  (void)child.Pump(milliseconds(300));
  EXPECT_EQ(child.Describe(), "running");
  const std::string refusal = "tarvello: " + settings + ", line 2: \"updates.example.net/upload\" is not a plain host";
  EXPECT_EQ(child.err().rfind(refusal, 0), 0u) << child.err();
  EXPECT_EQ(child.err().find('\n'), child.err().size() - 1) << child.err();

  ASSERT_TRUE(x.PressReturn(boxes.front()));
  ASSERT_TRUE(child.WaitForExit(seconds(20))) << "OK did not end the program";
  EXPECT_EQ(child.ExitCode(), 2) << child.Describe() << "\n" << child.err();
  EXPECT_EQ(child.err().rfind(refusal, 0), 0u) << child.err();
  EXPECT_EQ(child.out(), "");
}

}  // namespace
