#include "platform/ui/win32/win32_dialog_template.h"

#include <utility>

namespace tarvello_win32 {

namespace {

// The system's predefined classes, named by atom in a template.
constexpr std::uint16_t kButtonClass = 0x0080;
constexpr std::uint16_t kEditClass = 0x0081;
constexpr std::uint16_t kStaticClass = 0x0082;

class TemplateWriter {
 public:
  void Word(std::uint16_t value) { words_.push_back(value); }
  void Short(short value) { Word(static_cast<std::uint16_t>(value)); }
  void Dword(std::uint32_t value) {
    Word(static_cast<std::uint16_t>(value & 0xFFFF));
    Word(static_cast<std::uint16_t>(value >> 16));
  }
  // A NUL-terminated UTF-16 string; null writes the empty one.
  void Text(const char16_t* text) {
    for (const char16_t* c = text; c != nullptr && *c != 0; ++c) Word(*c);
    Word(0);
  }
  // Each item starts on a 4-byte boundary.
  void AlignToDword() {
    if (words_.size() % 2 != 0) Word(0);
  }
  std::vector<std::uint16_t> Take() { return std::move(words_); }

 private:
  std::vector<std::uint16_t> words_;
};

void WriteClass(TemplateWriter& out, ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::GroupBox:
      out.Word(0xFFFF);
      out.Word(kButtonClass);
      return;
    case ControlKind::Edit:
      out.Word(0xFFFF);
      out.Word(kEditClass);
      return;
    case ControlKind::StaticText:
      out.Word(0xFFFF);
      out.Word(kStaticClass);
      return;
    case ControlKind::ProgressBar:
      out.Text(u"msctls_progress32");
      return;
  }
}

}  // namespace

std::vector<std::uint16_t> BuildDialogTemplate(const DialogTemplate& t) {
  TemplateWriter out;
  out.Word(1);       // version
  out.Word(0xFFFF);  // the extended form
  out.Dword(0);      // help id
  out.Dword(t.exStyle);
  out.Dword(t.style);
  out.Word(static_cast<std::uint16_t>(t.controlCount));
  out.Short(t.x);
  out.Short(t.y);
  out.Short(t.cx);
  out.Short(t.cy);
  out.Word(0);  // no menu
  out.Word(0);  // the system's dialog class
  out.Text(t.caption);
  if ((t.style & DS_SETFONT) != 0) {
    out.Word(static_cast<std::uint16_t>(t.pointSize));
    out.Word(static_cast<std::uint16_t>(t.fontWeight));
    out.Word(static_cast<std::uint16_t>((t.italic ? 1 : 0) | ((t.charset & 0xFF) << 8)));
    out.Text(t.fontFace == nullptr ? u"MS Shell Dlg" : t.fontFace);
  }
  for (std::size_t i = 0; i < t.controlCount; ++i) {
    const DialogControlTemplate& c = t.controls[i];
    out.AlignToDword();
    out.Dword(0);  // help id
    out.Dword(0);  // extended style
    out.Dword(c.style);
    out.Short(c.x);
    out.Short(c.y);
    out.Short(c.cx);
    out.Short(c.cy);
    out.Dword(static_cast<std::uint32_t>(c.id));
    WriteClass(out, c.kind);
    // The edit control and the progress bar start without text, as in the other backends.
    const bool hasText = c.kind != ControlKind::Edit && c.kind != ControlKind::ProgressBar;
    out.Text(hasText ? c.text : nullptr);
    out.Word(0);  // no creation data
  }
  return out.Take();
}

}  // namespace tarvello_win32
