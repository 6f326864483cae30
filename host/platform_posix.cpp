// The host's platform layer on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/platform.h"

namespace vyn::platform {

const char kLibrarySuffix[] = ".so";

Library open_library(const std::string& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "cannot be loaded";
  }
  return handle;
}

HostEntry library_entry(Library library, const char* name) { return reinterpret_cast<HostEntry>(dlsym(library, name)); }

void close_library(Library library) { dlclose(library); }

int create_file(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

bool write_file(int descriptor, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(descriptor, data + done, size - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

bool close_file(int descriptor) { return ::close(descriptor) == 0; }

std::vector<std::string> command_line_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

struct TerminalEchoOff::Saved {
  termios settings;
};

TerminalEchoOff::TerminalEchoOff() {
  termios settings{};
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &settings) != 0) return;
  saved_ = std::make_unique<Saved>(Saved{settings});
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

TerminalEchoOff::~TerminalEchoOff() {
  if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_->settings);
}

}  // namespace vyn::platform
