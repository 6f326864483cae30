// The host's platform layer on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/platform.h"

namespace vyn::platform {

const char kLibrarySuffix[] = ".so";

Library open_library(const std::string& path, std::string* error) {
  // RTLD_NOW resolves all symbols at open, so a missing one fails here with dlerror's reason
  // rather than at a later call. RTLD_LOCAL keeps the library's symbols from resolving references
  // in libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "cannot be loaded";
  }
  return handle;
}

HostEntry library_entry(Library library, const char* name) { return reinterpret_cast<HostEntry>(dlsym(library, name)); }

void close_library(Library library) { dlclose(library); }

int create_file(const std::string& path) {
  // O_TRUNC empties an existing file, and O_CLOEXEC keeps the descriptor out of child programs;
  // the 0666 mode is reduced by the umask.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool write_file(int descriptor, const char* data, size_t size) {
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
  // retried, and any other error gives false.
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

namespace {

constexpr size_t kHugePage = 2 * 1024 * 1024;

// Rounds up to a multiple of 2 MB by masking, which works because 2 MB is a power of two: 3 MB
// gives 4 MB, 2 MB stays 2 MB and 0 stays 0.
size_t whole_huge_pages(size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* map_large_block(size_t size) {
  // Mapped one huge page larger than needed, then cut down to an aligned
  // run of whole huge pages: only aligned runs can be backed by them.
  const size_t length = whole_huge_pages(size);
  // For example, a 3 MB request gives length 4 MB and maps 6 MB. If the start lies 1 MB past a 2
  // MB boundary, the 1 MB head is unmapped, end falls at start plus 5 MB, and the 1 MB tail is
  // unmapped.
  void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* const start = static_cast<char*>(mapped);
  char* const aligned =
      reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1));
  if (aligned != start) munmap(start, static_cast<size_t>(aligned - start));
  char* const end = aligned + length;
  const size_t tail = static_cast<size_t>(start + length + kHugePage - end);
  if (tail != 0) munmap(end, tail);
  // Advice only: without transparent huge pages the block has small pages.
  madvise(aligned, length, MADV_HUGEPAGE);
  return aligned;
}

// Rounded the same way, so exactly the aligned run is unmapped; block must be the pointer that
// map_large_block returned.
void unmap_large_block(void* block, size_t size) { munmap(block, whole_huge_pages(size)); }

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

struct TerminalEchoOff::Saved {
  termios settings;
};

TerminalEchoOff::TerminalEchoOff() {
  termios settings{};
  // When input is not a terminal nothing is saved, so active() is false and the destructor
  // restores nothing.
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &settings) != 0) return;
  saved_ = std::make_unique<Saved>(Saved{settings});
  // Only ECHO is cleared; every other local mode stays as it was.
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

TerminalEchoOff::~TerminalEchoOff() {
  if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_->settings);
}

}  // namespace vyn::platform
