// A disk as full as it gets in use: a tmpfs of its own, mounted for the test
// (which needs root) and filled up to a given room.
#pragma once

#include <cstdint>
#include <string>

namespace test {

class SmallDisk {
 public:
  // Mounts a 1 MB tmpfs at `directory`, made when missing.
  explicit SmallDisk(std::string directory);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Fills the disk with one file until `room` bytes are left.
  void fill_leaving(std::uintmax_t room) const;
  // Removes that file: the disk has room again.
  void empty() const;

 private:
  std::string directory_;
  bool mounted_ = false;
};

}  // namespace test
