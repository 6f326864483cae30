// What the stand-in host does differently on Linux and on Windows: loading
// libraries, writing files, the terminal and the command line. Everything
// else in host/ is the same on both. Paths are UTF-8 texts throughout.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "interface/records.h"

namespace vyn::platform {

// The file name ending of a loadable library: ".so" or ".dll".
extern const char kLibrarySuffix[];

using Library = void*;

// Opens the library at `path`, which the caller has checked is absolute
// (dlopen with RTLD_NOW, or LoadLibraryW). Null, with the reason in `error`,
// when it cannot be loaded.
Library open_library(const std::string& path, std::string* error);
// The library's own export `name` (dlsym, or GetProcAddress), or null.
HostEntry library_entry(Library library, const char* name);
void close_library(Library library);

// Files written for the host's file services: a descriptor, or -1.
int create_file(const std::string& path);
// Writes all of `size` bytes; false when it cannot.
bool write_file(int descriptor, const char* data, size_t size);
bool close_file(int descriptor);

// Memory for a large pool block, in pages of its own (mmap, or VirtualAlloc).
// On Linux the mapping is aligned to and rounded up to 2 MB and marked for
// transparent huge pages, so that filling it takes one page fault per 2 MB
// instead of one per 4 kB. Null when there is no memory. Released with the
// size it was asked for.
void* map_large_block(size_t size);
void unmap_large_block(void* block, size_t size);

// The program's arguments as UTF-8 texts, the program name first.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Keeps what is typed at a terminal off the screen for as long as it lives;
// does nothing when standard input is not a terminal.
class TerminalEchoOff {
 public:
  TerminalEchoOff();
  ~TerminalEchoOff();
  TerminalEchoOff(const TerminalEchoOff&) = delete;
  TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

  bool active() const { return saved_ != nullptr; }

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace vyn::platform
