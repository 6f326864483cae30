/*
 * Carries out the shared test helpers. Scratch directories are removed even where a test left
 * directories read-only, and whole files are read and written. Build paths are translated for
 * Wine, and the list of built modules is parsed from a comma-separated build constant. Host
 * settings put the real git2 module in the system or install location, and the host log is
 * rendered as prefixed lines. The POSIX helpers exist only off Windows, build_path has one body
 * per platform, and module_path and the settings build on it.
 */
#include "tests/support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/platform.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace test {

#if !defined(_WIN32)

namespace {

// remove_all cannot empty a directory without write permission.
void make_directories_writable(const std::string& root) {
  namespace fs = std::filesystem;
  // Each filesystem call takes the error_code, so a failed lookup or permission change is passed
  // over instead of throwing.
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root, ignored)) {
    // symlink_status does not follow links, so a link to a directory outside root never gets its
    // permissions changed.
    if (entry.symlink_status(ignored).type() == fs::file_type::directory) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
}

}  // namespace

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place, which is
  // why the buffer is passed through data().
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vyn-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // canonical makes path() absolute and free of links, even where the temporary directory is
  // reached through one.
  path_ = std::filesystem::canonical(pattern).string();
}

ScratchDir::~ScratchDir() {
  make_directories_writable(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& text) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent, and no directory is made for it.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The check comes after the write, so a file that could not be opened and a write that failed
  // both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives a null rdbuf. Streaming it puts text into an error state,
  // and the result is empty.
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat info;
  // lstat looks at a link itself, so a dangling link still counts as present.
  return lstat(path.c_str(), &info) == 0;
}

std::string build_path(const char* path) { return path; }
#else
// The tests run under Wine, where the build machine's "/" is drive Z:.
std::string build_path(const char* path) {
  // Example: "/build/mods" becomes "Z:\build\mods".
  std::string windows = std::string("Z:") + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}
#endif

std::string module_path(const std::string& module) {
  // Example: the module "git2" gives VYN_MODULE_DIR, the platform's separator, "git2" and the
  // platform's library suffix.
  return build_path(VYN_MODULE_DIR) + static_cast<char>(std::filesystem::path::preferred_separator) + module +
         vyn::platform::kLibrarySuffix;
}

std::vector<std::string> built_modules() {
  std::vector<std::string> modules;
  const std::string list = VYN_BUILT_MODULES;
  size_t start = 0;
  // The <= reaches the piece after the last comma. Traced on "a,,b": "a" is pushed, the empty
  // piece between the commas is skipped, then "b" is pushed. An empty list yields nothing.
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const size_t end = comma == std::string::npos ? list.size() : comma;
    if (end > start) modules.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return modules;
}

std::string real_git2_dir() { return build_path(VYN_GIT2_DIR); }

vyn::HostSettings settings_with_git2(std::set<std::string, std::less<>> hidden) {
  vyn::HostSettings settings;
  settings.system_dir = real_git2_dir();
  settings.hidden_entry_points = std::move(hidden);
  settings.result_preset = kSentinel;
  return settings;
}

vyn::HostSettings settings_with_git2_at_install_path(const std::string& directory) {
  vyn::HostSettings settings;
  // Only install_dir is set, so the loader passes over the system and extension locations first
  // and logs a note for each.
  settings.install_dir = directory;
  settings.result_preset = kSentinel;
  return settings;
}

Lines log_lines(const vyn::Host& host) {
  Lines lines;
  for (const vyn::LogEntry& entry : host.log()) {
    // Any class other than error or note shows as "?:", so an unexpected class still stands out in
    // a comparison.
    const char* prefix = entry.message_class == vyn::kError ? "E:" : entry.message_class == vyn::kNote ? "N:" : "?:";
    lines.push_back(prefix + entry.text);
  }
  return lines;
}

}  // namespace test
