// What another Windows program does to a repository while the main road
// deletes it:
//
//   hold_open FILE                      opens FILE for reading and writing as
//                                       editors do: others may read and write
//                                       it, but not delete it
//   hold_open --current-folder FOLDER   makes FOLDER its current folder
//
// It prints "held" once it holds, and holds until its standard input ends.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool hold(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--current-folder") == 0) return SetCurrentDirectoryA(argv[2]) != 0;
  if (argc != 2) return false;
  // Left open until the program ends.
  const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file != INVALID_HANDLE_VALUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!hold(argc, argv)) {
    std::fprintf(stderr, "hold_open: cannot hold %s (Windows error %lu)\n", argv[argc - 1], GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
