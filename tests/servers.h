// Real servers for the remote functions' tests, started by the test on
// 127.0.0.1 at free ports and stopped when they go out of scope: smart HTTP
// and HTTPS through nginx running `git http-backend` under fcgiwrap with Basic
// authentication, and sshd with a host key and client keys made by the test.
// A server that does not start throws, with its own log in the message.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/process.h"

namespace test {

// A program started in a process group of its own, its standard output and
// error in a log file. The whole group is stopped when it goes out of scope.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& command, std::string log_path);

  bool running() { return process_.running(); }
  std::string log() const;

 private:
  std::string log_path_;
  Process process_;
};

// A test CA and a certificate for "localhost" signed by it, made with the
// openssl command line.
struct TestCertificates {
  explicit TestCertificates(const std::string& directory);
  std::string ca_file;
  std::string server_certificate;
  std::string server_key;
};

// Serves the bare repositories under `root` by smart HTTP and HTTPS; every
// request needs the user name and password (Basic authentication). It
// listens on `address`, 127.0.0.1 unless another loopback address is named.
// A request for "moved/NAME..." is answered with a redirect (302) to
// "NAME..." on the same server.
class GitHttpServer {
 public:
  GitHttpServer(const std::string& directory, const std::string& root, const std::string& user,
                const std::string& password, const std::string& address = "127.0.0.1");

  // http://ADDRESS:PORT/NAME and https://localhost:PORT/NAME (which reaches
  // the server on 127.0.0.1 only).
  std::string http_url(const std::string& name) const;
  std::string https_url(const std::string& name) const;
  // The CA that signed the server's certificate.
  const std::string& ca_file() const { return certificates_.ca_file; }
  // One line per request: "ADDRESS - USER [TIME] "REQUEST" STATUS BYTES
  // "AUTHORIZATION"", USER and AUTHORIZATION "-" when the request carried no
  // credential.
  std::string access_log() const;

 private:
  bool start_web_server();

  std::string directory_;
  std::string root_;
  std::string address_;
  TestCertificates certificates_;
  int http_port_ = 0;
  int https_port_ = 0;
  std::unique_ptr<ServerProcess> fcgiwrap_;
  std::unique_ptr<ServerProcess> nginx_;
};

// nginx on 127.0.0.1 answering every request with a redirect (302) to the
// same path and query under `target` ("http://HOST:PORT"), as a server does
// for a repository that moved to another host.
class RedirectServer {
 public:
  RedirectServer(const std::string& directory, const std::string& target);

  // http://127.0.0.1:PORT/NAME.
  std::string url(const std::string& name) const;

 private:
  bool start_web_server(const std::string& target);

  std::string directory_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> nginx_;
};

// sshd on a high port of 127.0.0.1 with a host key made by the test, which
// the known_hosts file of `home` lists. Logs in the user running the test
// with the keys listed in its own authorized-keys file; or, taking passwords
// only, asks for a password and lets nobody in (its log shows each attempt).
class SshServer {
 public:
  enum class Login { kKeys, kPasswordsOnly };
  SshServer(const std::string& directory, const std::string& home, Login login = Login::kKeys);

  // ssh://USER@127.0.0.1:PORT/PATH, or without "USER@".
  std::string url(const std::string& path, bool with_user = true) const;
  const std::string& user() const { return user_; }
  // What sshd wrote: connections and each login attempt.
  std::string log() const { return sshd_->log(); }

  struct KeyPair {
    std::string public_key;
    std::string private_key;
  };
  KeyPair plain_key;    // authorized, no passphrase
  KeyPair locked_key;   // authorized, protected by kPassphrase
  KeyPair unknown_key;  // not authorized
  static constexpr const char* kPassphrase = "open sesame";

 private:
  bool start_sshd();

  std::string directory_;
  std::string user_;
  Login login_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> sshd_;
};

}  // namespace test
