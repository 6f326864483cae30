// What the benchmarks measure a run by: CPU seconds, and work done in a
// child process of its own, so that its time and peak memory are its own.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <type_traits>

namespace bench {

// CPU seconds (user and system) of this process so far.
inline double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds (user and system) that `usage` counts.
inline double cpu_seconds_of(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the work in a child process of its own; the work fills the result,
// which comes back through a pipe (`failed` when the child sends none). The
// memory this process has freed is given back first, so that a child does
// not start with free memory that is already resident, which would hide
// what its work takes.
template <typename Result>
Result in_child(const std::function<void(Result&)>& work, Result failed = {}) {
  static_assert(std::is_trivially_copyable_v<Result>);
  int channel[2];
  if (pipe(channel) != 0) return failed;
  std::fflush(nullptr);
  malloc_trim(0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    Result result = failed;
    work(result);
    const ssize_t written = write(channel[1], &result, sizeof result);
    _exit(written == sizeof result ? 0 : 1);
  }
  close(channel[1]);
  Result result = failed;
  if (read(channel[0], &result, sizeof result) != sizeof result) result = failed;
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return result;
}

}  // namespace bench
