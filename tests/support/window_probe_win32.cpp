#include <cstdint>
#include <utility>

#include "platform/ui/ui_platform.h"
#include "platform/ui/window.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/ui/win32/win32_windows.h"
#include "tests/support/png_writer.h"
#include "tests/support/win32_probe_native.h"
#include "tests/support/window_probe.h"

namespace {

// The system's numbers of the input messages and keys that the probe posts.
constexpr unsigned kKeyDown = 0x0100;
constexpr unsigned kKeyUp = 0x0101;
constexpr unsigned kLeftButtonDown = 0x0201;
constexpr unsigned kLeftButtonUp = 0x0202;
constexpr std::uintptr_t kLeftButtonHeld = 0x0001;
constexpr std::uintptr_t kCloseCommand = 0xF060;

struct KeyCode {
  std::uintptr_t virtualKey;
  std::uint32_t scanCode;
  bool extended;
};

KeyCode CodeOf(TestKey key) {
  switch (key) {
    case TestKey::Return:
      return {0x0D, 0x1C, false};
    case TestKey::Enter:  // the keypad's, an extended key of the same code
      return {0x0D, 0x1C, true};
    case TestKey::Space:
      return {0x20, 0x39, false};
    case TestKey::Escape:
      return {0x1B, 0x01, false};
  }
  return {0, 0, false};
}

tarvello_win32::NativeWindow NativeOf(HWND window) { return tarvello_win32::NativeOf(window); }

}  // namespace

void ActivateForTest(HWND dialog) {
  tarvello_win32::NativeActivate(NativeOf(dialog));
  UiPlatform::ProcessPendingEvents();
}

void PressKeyOn(HWND target, TestKey key) {
  // The messages the keyboard's press and release put in the queue of the window with the
  // focus: the loop, the dialog's keyboard handling and the control see them as they would
  // see the user's.
  const KeyCode code = CodeOf(key);
  const auto flags = static_cast<std::intptr_t>((code.scanCode << 16) | (code.extended ? 1u << 24 : 0u));
  const std::intptr_t down = 1 | flags;
  const std::intptr_t up = static_cast<std::intptr_t>(static_cast<std::uint32_t>(down) | 0xC0000000u);
  tarvello_win32::NativeWindow native = NativeOf(target);
  tarvello_win32::PostNativeMessage(native, kKeyDown, code.virtualKey, down);
  tarvello_win32::PostNativeMessage(native, kKeyUp, code.virtualKey, up);
  UiPlatform::ProcessPendingEvents();
}

void ClickWithMouse(HWND control) {
  tarvello_win32::NativeWindow native = NativeOf(control);
  const tarvello_win32::NativeRect client = tarvello_win32::NativeClientRect(native);
  const std::int32_t x = (client.right - client.left) / 2;
  const std::int32_t y = (client.bottom - client.top) / 2;
  const auto point = static_cast<std::intptr_t>((static_cast<std::uint32_t>(y) << 16) | static_cast<std::uint16_t>(x));
  tarvello_win32::PostNativeMessage(native, kLeftButtonDown, kLeftButtonHeld, point);
  tarvello_win32::PostNativeMessage(native, kLeftButtonUp, 0, point);
  UiPlatform::ProcessPendingEvents();
}

void PressCloseBox(HWND dialog) {
  // What the close box sends its window.
  tarvello_win32::PostNativeMessage(NativeOf(dialog), WM_SYSCOMMAND, kCloseCommand, 0);
}

HWND FocusedWindow() { return GetFocus(); }

bool ShownOnScreen(HWND window) {
  tarvello_win32::NativeWindow native = NativeOf(window);
  return native != nullptr && tarvello_win32::NativeIsShown(native);
}

RECT PlaceOf(HWND window) {
  tarvello_win32::NativeWindow native = NativeOf(window);
  if (native == nullptr) return RECT{};
  const tarvello_win32::NativeRect r = tarvello_win32::NativePlaceInParent(native);
  return RECT{r.left, r.top, r.right, r.bottom};
}

bool SaveWindowPicture(HWND window, const std::string& path) {
  // The window is brought to the front and painted; what it painted reaches the screen
  // once the loop has run a while (Wine hands a window's drawing to the X server from its
  // loop's waits).
  tarvello_win32::NativeActivate(NativeOf(window));
  RepaintWindow(NativeOf(window));
  for (int round = 0; round < 10; ++round) UiPlatform::WaitForEvents(30);
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  if (!CaptureWindowPixels(NativeOf(window), &width, &height, &pixels)) return false;
  return WritePng(path, width, height, pixels);
}

struct TestTimer::Impl {
  std::function<void()> tick;
  std::uintptr_t id = 0;
};

TestTimer::TestTimer(int milliseconds, std::function<void()> tick) : impl_(std::make_unique<Impl>()) {
  impl_->tick = std::move(tick);
  impl_->id = StartNativeTimer(
      milliseconds, [](void* context) { static_cast<Impl*>(context)->tick(); }, impl_.get());
}

TestTimer::~TestTimer() { StopNativeTimer(impl_->id); }

bool DismissMessageBox() { return tarvello_win32::CloseMessageBoxes() > 0; }
