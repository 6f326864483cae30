// A fake "git2" module held open by the test, so that its state outlives the
// host's load and release of it.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "tests/fake_git2.h"
#include "tests/support.h"

namespace test {

class FakeGit2 {
 public:
  explicit FakeGit2(std::string directory) : directory_(std::move(directory)) {
    handle_ = dlopen((directory_ + "/git2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    state_ = static_cast<FakeGit2State*>(dlsym(handle_, "fake_git2_state"));
    *state_ = FakeGit2State{};
    state_->init_result = 1;
  }
  ~FakeGit2() { dlclose(handle_); }
  FakeGit2(const FakeGit2&) = delete;
  FakeGit2& operator=(const FakeGit2&) = delete;

  FakeGit2State& state() { return *state_; }
  vyn::HostSettings settings_at_install_path() const { return settings_with_git2_at_install_path(directory_); }

 private:
  std::string directory_;
  void* handle_ = nullptr;
  FakeGit2State* state_ = nullptr;
};

}  // namespace test
