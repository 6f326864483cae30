/*
 * Mounts a 1 MB tmpfs for one test and fills it with a single file until only a chosen number of
 * bytes stay free. The constructor records whether the mount worked, and the destructor unmounts
 * only in that case.
 */
#include "tests/small_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/process.h"

namespace test {

SmallDisk::SmallDisk(std::string directory) : directory_(std::move(directory)) {
  std::filesystem::create_directories(directory_);
  mounted_ = run({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", directory_}).status == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) run({"umount", directory_});
}

void SmallDisk::fill_leaving(std::uintmax_t room) const {
  const std::uintmax_t available = std::filesystem::space(directory_).available;
  // The free space must exceed the wanted room, since writing can only lower it.
  ASSERT_GT(available, room);
  std::ofstream(directory_ + "/filler", std::ios::binary) << std::string(available - room, 'x');
  ASSERT_EQ(std::filesystem::space(directory_).available, room);
}

void SmallDisk::empty() const { std::filesystem::remove(directory_ + "/filler"); }

}  // namespace test
