// The smart-HTTP server of tests/servers.h as a program of its own, for test
// runs that are not GoogleTest programs of this build (the Windows main road,
// tests/windows/main_road.sh): nginx running `git http-backend` on
// 127.0.0.1 at a free port, serving the bare repositories under ROOT to one
// user with Basic authentication.
//
//   git_http_server DIRECTORY ROOT USER
//
// Reads the password from the first line of standard input, so that it
// shows in no process list, starts the servers with their files in
// DIRECTORY, and prints the base URL (http://127.0.0.1:PORT/) on a line of
// its own. It then runs until its standard input ends (the test run closed
// it, or ended) or it gets SIGTERM, SIGINT or SIGHUP, and stops the servers
// on the way out.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iostream>
#include <string>

#include "tests/servers.h"

namespace {

volatile sig_atomic_t stop_requested = 0;

void request_stop(int /*signal*/) { stop_requested = 1; }

// A handler rather than the default action, so that the servers are
// stopped; the programs the server starts get the default actions back.
void stop_on_signals() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

// Reads standard input to its end, or until a stop is requested.
void wait_for_the_end_of_input() {
  char buffer[256];
  while (stop_requested == 0) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " DIRECTORY ROOT USER  (the password on standard input)\n";
    return 2;
  }
  std::string password;
  if (!std::getline(std::cin, password)) {
    std::cerr << argv[0] << ": no password on standard input\n";
    return 2;
  }
  stop_on_signals();
  try {
    const test::GitHttpServer server(argv[1], argv[2], argv[3], password);
    std::cout << server.http_url("") << std::endl;
    wait_for_the_end_of_input();
  } catch (const std::exception& failure) {
    std::cerr << argv[0] << ": " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
