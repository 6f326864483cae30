/*
 * Starts child processes with posix_spawnp and collects their output and exit status. run sends
 * standard output and standard error into one pipe, reads until end of file, then waits for the
 * child. Descriptor and Pipe own file descriptors, and Redirections wraps the spawn file actions
 * applied in the child. A Process reaps its child through waitpid. When destroyed, it sends
 * SIGTERM, waits up to ten seconds, then sends SIGKILL.
 */
#include "tests/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The pointers point into the strings' buffers, so `words` must outlive them and stay unchanged.
std::vector<char*> null_terminated(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Used only in error messages; words are joined with single spaces and no quoting.
std::string command_line(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& word : command) line += (line.empty() ? "" : " ") + word;
  return line;
}

}  // namespace

CommandResult run(const std::vector<std::string>& command) {
  Pipe output;
  Redirections redirections;
  redirections.take(1, output.write_end.get()).take(2, output.write_end.get());
  Process process(command, redirections);
  // The parent's write end is closed right after the spawn; otherwise the parent's copy stays open
  // and read never sees end of file.
  output.write_end.reset();

  CommandResult result;
  char buffer[4096];
  for (;;) {
    // Retries on EINTR and stops at end of file or any other error. Standard output and standard
    // error arrive interleaved in one string.
    const ssize_t got = read(output.read_end.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<size_t>(got));
  }
  result.status = process.wait();
  return result;
}

std::string run_or_throw(const std::vector<std::string>& command) {
  CommandResult result = run(command);
  // The message contains the command line and everything it printed.
  if (result.status != 0) throw std::runtime_error(command_line(command) + " failed:\n" + result.output);
  return std::move(result.output);
}

// ---------------------------------------------------------------------------

void Descriptor::reset(int fd) {
  // Only a valid descriptor (0 or above) is closed, and a negative value leaves the Descriptor
  // empty.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

Pipe::Pipe() {
  int ends[2];
  // O_CLOEXEC keeps both ends out of the child; the dup2 copies made onto 1 and 2 do not inherit
  // the flag, so only those stay open.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
  read_end.reset(ends[0]);
  write_end.reset(ends[1]);
}

Redirections::Redirections() { posix_spawn_file_actions_init(&actions_); }

Redirections::~Redirections() { posix_spawn_file_actions_destroy(&actions_); }

Redirections& Redirections::open(int fd, const std::string& path, int flags, mode_t mode) {
  posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, mode);
  return *this;
}

// The child's `fd` becomes a copy of `from_fd`; adddup2 takes the source first.
Redirections& Redirections::take(int fd, int from_fd) {
  posix_spawn_file_actions_adddup2(&actions_, from_fd, fd);
  return *this;
}

// ---------------------------------------------------------------------------

Process::Process(const std::vector<std::string>& command, const Redirections& redirections, ProcessOptions options)
    : own_process_group_(options.own_process_group) {
  // The command is copied because null_terminated needs strings it can point into.
  std::vector<std::string> words = command;
  const std::vector<char*> argv = null_terminated(words);
  std::vector<char*> own_environment;
  if (options.environment) own_environment = null_terminated(*options.environment);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of 0 makes the child the leader of a new group whose id is its own pid, so
  // signal() can reach the whole group through -pid_.
  if (own_process_group_) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  // posix_spawnp looks up argv[0] in PATH and returns its error instead of setting errno. The
  // child gets the given environment, or else this process's environ.
  const int error = posix_spawnp(&pid_, argv[0], redirections.actions(), &attributes, argv.data(),
                                 options.environment ? own_environment.data() : environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("cannot start " + command.front() + ": " + std::strerror(error));
}

Process::~Process() { stop(); }

// After the status is stored, the child is never polled again.
bool Process::running() { return !status_ && !reaped(WNOHANG); }

int Process::wait() {
  while (!status_) reaped(0);
  return *status_;
}

// Retries on EINTR. With WNOHANG, 0 means the child is still running. The status is the exit code
// after a normal exit and -1 otherwise; for example, a child killed by SIGTERM gives -1, and so
// does a waitpid error.
bool Process::reaped(int options) {
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
  }
  if (got == 0) return false;
  status_ = got == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

// A negative pid sends the signal to every process in the group.
void Process::signal(int number) const { kill(own_process_group_ ? -pid_ : pid_, number); }

void Process::stop() {
  // A group may hold workers of a leader that has ended.
  if (own_process_group_ || running()) signal(SIGTERM);
  // Polls every 20 milliseconds for up to ten seconds, then kills the child and reaps it, so it
  // does not stay a zombie.
  const auto deadline = Clock::now() + kStopTimeout;
  while (running() && Clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
  if (running()) {
    signal(SIGKILL);
    wait();
  }
}

}  // namespace test
