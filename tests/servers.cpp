/*
 * Starts the servers the remote tests talk to, each a ServerProcess in a process group of its own
 * with its output in a log file. These are nginx with git http-backend behind fcgiwrap, an nginx
 * that only redirects, and sshd. Configurations are text templates whose @NAME@ placeholders
 * filled_in replaces. A port is found free on loopback and then given to the server, so a start
 * that loses its port is retried with new ports, up to kStartAttempts times. Readiness is polled
 * until the server accepts connections, its process ends or kStartTimeout passes.
 */
#include "tests/servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support.h"

namespace test {

namespace {

using Clock = std::chrono::steady_clock;
// Upper bound for one server to come up; the poll stops earlier as soon as the server answers or
// its process ends.
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// A port that another process took between our look and the server's bind
// is tried again with a new one.
constexpr int kStartAttempts = 5;

// The text with each placeholder replaced by its value, wherever it stands.
std::string filled_in(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [placeholder, value] : values) {
    // The search goes on after the inserted value, so a value that itself contains the placeholder
    // is not replaced again.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

// What every nginx of the tests shares: in the foreground, every file it
// writes in the server's directory, an access log that shows the credential
// each request carried; @SERVERS@ stands for its server blocks.
constexpr const char* kNginxConfig = R"(daemon off;
worker_processes 1;
pid @DIR@/nginx.pid;
error_log @DIR@/nginx.log info;
events { worker_connections 64; }
http {
  log_format with_authorization
    '$remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_authorization"';
  access_log @DIR@/access.log with_authorization;
  client_body_temp_path @DIR@/body;
  fastcgi_temp_path @DIR@/fastcgi;
  proxy_temp_path @DIR@/proxy;
  uwsgi_temp_path @DIR@/uwsgi;
  scgi_temp_path @DIR@/scgi;
@SERVERS@}
)";

// git http-backend through fcgiwrap, basic authentication over http and
// https; "moved/..." redirected to "..." on the same server.
constexpr const char* kGitServer = R"(  server {
    listen @ADDRESS@:@HTTP_PORT@;
    listen @ADDRESS@:@HTTPS_PORT@ ssl;
    ssl_certificate @CERTIFICATE@;
    ssl_certificate_key @KEY@;
    client_max_body_size 0;
    location ~ ^/moved/(.*)$ {
      return 302 $scheme://$http_host/$1$is_args$args;
    }
    location / {
      auth_basic "git";
      auth_basic_user_file @DIR@/htpasswd;
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME /usr/lib/git-core/git-http-backend;
      fastcgi_param GIT_PROJECT_ROOT @ROOT@;
      fastcgi_param GIT_HTTP_EXPORT_ALL "";
      fastcgi_param PATH_INFO $uri;
      fastcgi_param REMOTE_USER $remote_user;
      fastcgi_pass unix:@DIR@/fcgiwrap.sock;
    }
  }
)";

constexpr const char* kRedirectServer = R"(  server {
    listen 127.0.0.1:@PORT@;
    location / {
      return 302 @TARGET@$request_uri;
    }
  }
)";

// sshd on loopback taking either keys or passwords, never both.
constexpr const char* kSshdConfig = R"(Port @PORT@
ListenAddress 127.0.0.1
HostKey @DIR@/host_key
PidFile none
AuthorizedKeysFile @DIR@/authorized_keys
StrictModes no
UsePAM no
PubkeyAuthentication @KEYS@
PasswordAuthentication @PASSWORDS@
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
LogLevel VERBOSE
)";

// Servers bind here; only GitHttpServer can be given another address.
constexpr const char* kLoopback = "127.0.0.1";

sockaddr_in socket_address(const std::string& address, int port) {
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton returns 1 only for a valid dotted IPv4 address, so host names are rejected here.
  if (inet_pton(AF_INET, address.c_str(), &socket_address.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  return socket_address;
}

bool accepts_connections(const std::string& at, int port) {
  // SOCK_CLOEXEC keeps the probe socket out of any program started meanwhile.
  const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return false;
  sockaddr_in address = socket_address(at, port);
  const bool connected = connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(socket_fd);
  return connected;
}

// Waits until `ready` holds while the process runs; false when the process
// ended or the time ran out.
template <typename Ready>
bool wait_until(ServerProcess& process, Ready ready) {
  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline) {
    // Checking the process first lets a server that died fail at once instead of after the whole
    // timeout.
    if (!process.running()) return false;
    if (ready()) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

// The bind failure text of the server's log tells a lost port from any other start failure.
bool lost_the_port(const std::string& log) { return log.find("Address already in use") != std::string::npos; }

std::string current_user() {
  // Throws when the effective user has no password entry.
  const passwd* entry = getpwuid(geteuid());
  if (entry == nullptr) throw std::runtime_error("the user running the tests has no name");
  return entry->pw_name;
}

// Text without a newline is returned whole, since npos takes the rest.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// A TCP port on the loopback address that was free when asked.
int free_loopback_port(const std::string& at = kLoopback) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) throw std::runtime_error("socket failed");
  // Port 0 lets the kernel choose; getsockname then reads the port it chose.
  sockaddr_in address = socket_address(at, 0);
  socklen_t length = sizeof address;
  if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(socket_fd);
    throw std::runtime_error("no free port on " + at);
  }
  // The port is released before the server binds it, which is the race the retries cover.
  close(socket_fd);
  return ntohs(address.sin_port);
}

// ---------------------------------------------------------------------------

ProcessOptions in_a_group_of_its_own() {
  ProcessOptions options;
  options.own_process_group = true;
  return options;
}

// Starts nginx in `directory` with the configuration of kNginxConfig around
// `servers` (placeholders filled in).
std::unique_ptr<ServerProcess> start_nginx(const std::string& directory, const std::string& servers,
                                           std::vector<std::pair<std::string, std::string>> values) {
  // @SERVERS@ is replaced first, so the @DIR@ inside the server blocks is filled in by the next
  // pair.
  values.insert(values.begin(), {{"@SERVERS@", servers}, {"@DIR@", directory}});
  // Under root the workers are told to stay root, rather than switch to nginx's default
  // unprivileged worker user.
  const std::string worker_user = geteuid() == 0 ? "user root;\n" : "";
  write_file(directory + "/nginx.conf", worker_user + filled_in(kNginxConfig, values));
  // -e sends errors to the test's log even before the configuration is read; -p makes the
  // directory the prefix.
  return std::make_unique<ServerProcess>(std::vector<std::string>{"/usr/sbin/nginx", "-e", directory + "/nginx.log",
                                                                  "-p", directory, "-c", directory + "/nginx.conf"},
                                         directory + "/nginx.out");
}

// Calls `start` until the server runs, again with new ports while the one it
// chose was taken by another process first.
template <typename Start>
void start_web_server_in(const std::string& directory, Start start) {
  // Example: with kStartAttempts 5, a port lost four times still gets a fifth start; a failure for
  // any other reason throws at once with the log.
  for (int attempt = 1;; ++attempt) {
    if (start()) return;
    const std::string log = read_file(directory + "/nginx.log");
    if (attempt == kStartAttempts || !lost_the_port(log)) throw std::runtime_error("nginx did not start:\n" + log);
  }
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& command, std::string log_path)
    : log_path_(std::move(log_path)),
      process_(
          command,
          Redirections().open(0, "/dev/null", O_RDONLY).open(1, log_path_, O_WRONLY | O_CREAT | O_APPEND).take(2, 1),
          in_a_group_of_its_own()) {}

// The log is read from the file at each call, so it shows what the server has written so far.
std::string ServerProcess::log() const { return read_file(log_path_); }

// ---------------------------------------------------------------------------

TestCertificates::TestCertificates(const std::string& directory)
    : ca_file(directory + "/ca.crt"),
      server_certificate(directory + "/localhost.crt"),
      server_key(directory + "/localhost.key") {
  const std::string ca_key = directory + "/ca.key";
  const std::string request = directory + "/localhost.csr";
  const std::string extensions = directory + "/localhost.ext";
  // Keys are P-256 EC without a passphrase, so nginx can load them unattended.
  const std::vector<std::string> new_ec_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> make_ca = {"openssl", "req", "-x509"};
  make_ca.insert(make_ca.end(), new_ec_key.begin(), new_ec_key.end());
  // A self-signed CA for two days, allowed only to sign certificates and revocation lists.
  make_ca.insert(make_ca.end(),
                 {"-keyout", ca_key, "-out", ca_file, "-days", "2", "-subj", "/CN=Vyn test CA", "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run_or_throw(make_ca);
  std::vector<std::string> make_request = {"openssl", "req"};
  make_request.insert(make_request.end(), new_ec_key.begin(), new_ec_key.end());
  make_request.insert(make_request.end(), {"-keyout", server_key, "-out", request, "-subj", "/CN=localhost"});
  run_or_throw(make_request);
  // The name localhost in subjectAltName is why https_url uses localhost and not the address.
  write_file(extensions, "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  // -CAcreateserial makes the serial file the signing needs on its first use.
  run_or_throw({"openssl", "x509", "-req", "-in", request, "-CA", ca_file, "-CAkey", ca_key, "-CAcreateserial", "-out",
                server_certificate, "-days", "2", "-extfile", extensions});
}

// ---------------------------------------------------------------------------

GitHttpServer::GitHttpServer(const std::string& directory, const std::string& root, const std::string& user,
                             const std::string& password, const std::string& address)
    : directory_(directory), root_(root), address_(address), certificates_(directory) {
  // Hashes the password with SHA-256 crypt; openssl prints the hash followed by a newline, hence
  // first_line.
  const CommandResult hash = run({"openssl", "passwd", "-5", password});
  if (hash.status != 0) throw std::runtime_error("openssl passwd failed:\n" + hash.output);
  write_file(directory_ + "/htpasswd", user + ":" + first_line(hash.output) + "\n");

  const std::string socket = directory_ + "/fcgiwrap.sock";
  // fcgiwrap runs two workers and listens on a unix socket that nginx passes requests to.
  fcgiwrap_ = std::make_unique<ServerProcess>(
      std::vector<std::string>{"/usr/sbin/fcgiwrap", "-c", "2", "-s", "unix:" + socket}, directory_ + "/fcgiwrap.log");
  // The socket file appears once fcgiwrap listens; nginx is started only after it exists.
  if (!wait_until(*fcgiwrap_, [&] { return exists(socket); })) {
    throw std::runtime_error("fcgiwrap did not start:\n" + fcgiwrap_->log());
  }
  start_web_server_in(directory_, [this] { return start_web_server(); });
}

bool GitHttpServer::start_web_server() {
  // Stops the nginx of a failed attempt before another is started in the same directory.
  nginx_.reset();
  http_port_ = free_loopback_port(address_);
  https_port_ = free_loopback_port(address_);
  nginx_ = start_nginx(directory_, kGitServer,
                       {{"@ADDRESS@", address_},
                        {"@HTTP_PORT@", std::to_string(http_port_)},
                        {"@HTTPS_PORT@", std::to_string(https_port_)},
                        {"@CERTIFICATE@", certificates_.server_certificate},
                        {"@KEY@", certificates_.server_key},
                        {"@ROOT@", root_}});
  // Ready only once both the plain and the TLS port accept connections.
  return wait_until(*nginx_, [this] {
    return accepts_connections(address_, http_port_) && accepts_connections(address_, https_port_);
  });
}

std::string GitHttpServer::access_log() const { return read_file(directory_ + "/access.log"); }

std::string GitHttpServer::http_url(const std::string& name) const {
  // Plain HTTP uses the bound address itself; the name is the repository's path under the served
  // root.
  return "http://" + address_ + ":" + std::to_string(http_port_) + "/" + name;
}

std::string GitHttpServer::https_url(const std::string& name) const {
  return "https://localhost:" + std::to_string(https_port_) + "/" + name;
}

// ---------------------------------------------------------------------------

RedirectServer::RedirectServer(const std::string& directory, const std::string& target) : directory_(directory) {
  // target is captured by reference; it stays valid because the retries run within this
  // constructor.
  start_web_server_in(directory_, [this, &target] { return start_web_server(target); });
}

bool RedirectServer::start_web_server(const std::string& target) {
  nginx_.reset();
  port_ = free_loopback_port();
  nginx_ = start_nginx(directory_, kRedirectServer, {{"@PORT@", std::to_string(port_)}, {"@TARGET@", target}});
  return wait_until(*nginx_, [this] { return accepts_connections(kLoopback, port_); });
}

std::string RedirectServer::url(const std::string& name) const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(port_) + "/" + name;
}

// ---------------------------------------------------------------------------

SshServer::SshServer(const std::string& directory, const std::string& home, Login login)
    : directory_(directory), user_(current_user()), login_(login) {
  // Keys are ed25519 pairs written into the server's directory; the returned pair holds the .pub
  // path and the private key path.
  auto make_key = [this](const std::string& name, const std::string& passphrase) {
    const std::string path = directory_ + "/" + name;
    run_or_throw({"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", name, "-f", path});
    return KeyPair{path + ".pub", path};
  };
  make_key("host_key", "");
  // plain_key and locked_key are authorized, locked_key needs kPassphrase, and unknown_key is made
  // but never authorized.
  plain_key = make_key("plain_key", "");
  locked_key = make_key("locked_key", kPassphrase);
  unknown_key = make_key("unknown_key", "");
  // authorized_keys is the two public keys joined.
  write_file(directory_ + "/authorized_keys", read_file(plain_key.public_key) + read_file(locked_key.public_key));

  // sshd run as root keeps its unprivileged child in this directory, which
  // the system makes when it starts the ssh service.
  if (geteuid() == 0 && mkdir("/run/sshd", 0755) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make /run/sshd");
  }
  // The same retry rule as the web servers: a new port only after a bind failure, at most
  // kStartAttempts starts.
  for (int attempt = 1;; ++attempt) {
    if (start_sshd()) break;
    const std::string log = sshd_->log();
    if (attempt == kStartAttempts || !lost_the_port(log)) throw std::runtime_error("sshd did not start:\n" + log);
  }

  // Only the test's host key is known, for this host and port.
  std::istringstream host_key(read_file(directory_ + "/host_key.pub"));
  std::string type;
  std::string key;
  // A public key file reads as type, key and comment; only the first two go into known_hosts.
  host_key >> type >> key;
  // The result is not checked, so a .ssh directory that already exists is used as it is.
  mkdir((home + "/.ssh").c_str(), 0700);
  // The bracketed host:port form is how known_hosts names a host on a port other than 22.
  write_file(home + "/.ssh/known_hosts", "[127.0.0.1]:" + std::to_string(port_) + " " + type + " " + key + "\n");
}

bool SshServer::start_sshd() {
  sshd_.reset();
  port_ = free_loopback_port();
  const std::string& d = directory_;
  // Exactly one of public key and password authentication is switched on, chosen by login_.
  const bool keys = login_ == Login::kKeys;
  const std::string config = filled_in(kSshdConfig, {{"@PORT@", std::to_string(port_)},
                                                     {"@DIR@", d},
                                                     {"@KEYS@", keys ? "yes" : "no"},
                                                     {"@PASSWORDS@", keys ? "no" : "yes"}});
  // In password mode every user is also denied, so no password login is accepted.
  write_file(d + "/sshd_config", config + (keys ? "" : "DenyUsers *\n"));
  // -D keeps sshd in the foreground and -e sends its log to standard error, which ServerProcess
  // writes to sshd.log.
  sshd_ = std::make_unique<ServerProcess>(
      std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f", d + "/sshd_config"}, d + "/sshd.log");
  return wait_until(*sshd_, [this] { return accepts_connections(kLoopback, port_); });
}

std::string SshServer::url(const std::string& path, bool with_user) const {
  // The path follows the port directly, so it must begin with a slash.
  return "ssh://" + (with_user ? user_ + "@" : std::string()) + "127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace test
