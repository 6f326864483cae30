// The state a fake "git2" module exports as `fake_git2_state`: what its
// entry points answer and how often they were called.
#pragma once

struct FakeGit2State {
  int init_result;
  int delete_result;
  int init_calls;
  int shutdown_calls;
  int delete_calls;
  int repository_free_calls;
  void* last_freed;
  char last_deleted[256];
};
