// The display check and the folder chooser of the Qt window backend.
#include "platform/ui/desktop.h"

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtWidgets/QFileDialog>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether a stream socket at `path` accepts a connection; with `abstract`, the name is in
// Linux's abstract namespace (where X servers listen first).
bool SocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  close(fd);
  return answers;
}

// DISPLAY is [HOST]:NUMBER[.SCREEN]. Without a host (or with "unix") the server listens
// on a local socket; a display on another host is reached over the network, which is not
// tried here: Qt then reports itself what it finds.
bool XDisplayAnswers() {
  const std::string display = Variable("DISPLAY");
  size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string_view host = std::string_view(display).substr(0, colon);
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  if (!host.empty() && host != "unix") return true;
  const std::string path = "/tmp/.X11-unix/X" + number;
  return SocketAnswers(path, true) || SocketAnswers(path, false);
}

bool WaylandAnswers() {
  std::string name = Variable("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  if (name.front() != '/') {
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    name = runtime + "/" + name;
  }
  return SocketAnswers(name, false);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string UserName() {
  std::string user = Variable("USER");
  if (!user.empty()) return user;
  if (const passwd* entry = getpwuid(getuid())) return entry->pw_name;
  return {};
}

}  // namespace

bool DisplayAvailable() {
  // QT_QPA_PLATFORM is a platform name with options ("xcb:option"), or a list of them
  // separated by ';' that Qt tries in turn.
  const std::string platforms = Variable("QT_QPA_PLATFORM");
  if (platforms.empty()) return XDisplayAnswers() || WaylandAnswers();
  size_t start = 0;
  while (start <= platforms.size()) {
    size_t end = platforms.find(';', start);
    if (end == std::string::npos) end = platforms.size();
    std::string name = platforms.substr(start, end - start);
    name = name.substr(0, name.find(':'));
    if (name == "xcb") {
      if (XDisplayAnswers()) return true;
    } else if (name.starts_with("wayland")) {
      if (WaylandAnswers()) return true;
    } else if (!name.empty()) {
      return true;  // offscreen, minimal, vnc, eglfs, linuxfb: no display server needed
    }
    start = end + 1;
  }
  return false;
}

std::u16string ChooserStartFolder(const std::u16string& root) {
  const std::string prefix = QString::fromStdU16String(root).toStdString();
  const std::string user = UserName();
  if (!user.empty()) {
    for (const char* media : {"/media/", "/run/media/"}) {
      const std::string folder = prefix + media + user;
      if (IsFolder(folder)) return QString::fromStdString(folder).toStdU16String();
    }
  }
  return QDir::homePath().toStdU16String();
}

FolderChoice ChooseCurrentFolder(const std::u16string& title) {
  // The platform theme's own chooser where the desktop has one (GTK, KDE, the desktop
  // portal), else Qt's.
  const QString folder = QFileDialog::getExistingDirectory(
      nullptr, QString::fromStdU16String(title), QString::fromStdU16String(ChooserStartFolder()),
      QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return FolderChoice::Cancelled;
  return QDir::setCurrent(folder) ? FolderChoice::Entered : FolderChoice::Refused;
}
