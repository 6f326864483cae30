// The main of every test program: GoogleTest's, run after the sanitizer
// build has pinned libgit2 in memory.
#include <gtest/gtest.h>

#ifdef VYN_SANITIZE
#include <dlfcn.h>

// The leak checker of the sanitizer build is told of libgit2's own leaks
// (tests/lsan.supp). It reports at exit, after the host has released the
// "git2" modules, and it can name a library only while it is mapped: so the
// test process holds libgit2 (and with it PCRE2) until it exits. libgit2
// keeps no frame pointers, so the allocations' stacks are unwound in full.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

void hold_libgit2() {
  void* git2 = dlopen(VYN_GIT2_DIR "/git2.so", RTLD_NOW | RTLD_LOCAL);
  if (git2 == nullptr) return;
  Dl_info library{};
  if (dladdr(dlsym(git2, "git_libgit2_init"), &library) != 0) dlopen(library.dli_fname, RTLD_NOW | RTLD_NODELETE);
  dlclose(git2);
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef VYN_SANITIZE
  hold_libgit2();
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
