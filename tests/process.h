// Programs the tests start: run to their end with what they print captured,
// or kept running (a server, a program fed line by line) and stopped when
// they go out of scope. No shell comes between.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace test {

struct CommandResult {
  int status = -1;     // exit status, or -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs a program (looked up in PATH) with its arguments to its end.
CommandResult run(const std::vector<std::string>& command);
// The same for a program that must succeed: returns what it printed, and
// throws, naming the command and what it printed, when it fails.
std::string run_or_throw(const std::vector<std::string>& command);

// A file descriptor closed at the end of its scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  void reset(int fd = -1);

 private:
  int fd_;
};

// A pipe whose ends a started program does not inherit unless it is told to
// take one as a standard stream.
struct Pipe {
  Pipe();
  Descriptor read_end;
  Descriptor write_end;
};

// Where a started program's standard streams come from and go to, applied in
// the order given; the rest it inherits from the test.
class Redirections {
 public:
  Redirections();
  ~Redirections();
  Redirections(const Redirections&) = delete;
  Redirections& operator=(const Redirections&) = delete;

  Redirections& open(int fd, const std::string& path, int flags, mode_t mode = 0600);
  Redirections& take(int fd, int from_fd);  // `fd` becomes a copy of the test's `from_fd`
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

struct ProcessOptions {
  // The whole environment of the program; the test's own when not given.
  std::optional<std::vector<std::string>> environment;
  // A process group of its own, stopped as a whole: a server and the
  // workers it starts.
  bool own_process_group = false;
};

// A started program (looked up in PATH). One still running at the end of its
// scope is asked to stop (SIGTERM) and, when it has not after a while, killed.
class Process {
 public:
  // Throws when the program cannot be started.
  Process(const std::vector<std::string>& command, const Redirections& redirections, ProcessOptions options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool running();
  // Waits for the program to end: its exit status, or -1 when it did not
  // exit normally.
  int wait();

 private:
  void stop();
  void signal(int number) const;
  bool reaped(int options);

  pid_t pid_ = -1;
  bool own_process_group_ = false;
  std::optional<int> status_;
};

}  // namespace test
