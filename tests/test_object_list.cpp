// The building blocks of the object lists, linked into the test and run on
// a pool of a stand-in host: the arena, the growable and the segmented
// array, and the text index.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "library/object_list.h"
#include "tests/support.h"

extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace {

// host_ is declared before active_, so it is built before its activation, and arena_ is given a
// pool only after pmx_main has run in the body.
class ObjectList : public ::testing::Test {
 protected:
  ObjectList() : active_(host_.activate()) {
    pmx_main(host_.context(), 0);
    arena_ = PoolArena(host_pool_create("object list test"));
  }

  vyn::Host host_;
  vyn::Host::Activation active_;
  PoolArena arena_;
};

// The map is the oracle: each find and erase must return the record the map holds for the key, or
// nullptr when the key is absent.
TEST_F(ObjectList, TheIndexAgreesWithAMapOverInsertsAndErases) {
  // Few distinct keys and many operations: long probe runs, erasures in the
  // middle of runs and runs that wrap around the end of the slots.
  std::mt19937 random(7);
  std::map<std::string, void*> reference;
  // One arena copy per key, reused after each erase, so the index only ever points at text that
  // outlives it.
  std::map<std::string, const char*> keys;  // stable key texts in the arena
  TextIndex index;
  // A seeded generator gives the same sequence of operations on every run.
  for (int step = 0; step < 200'000; ++step) {
    const std::string key = "key " + std::to_string(random() % 3000);
    auto& text = keys[key];
    if (text == nullptr) text = arena_.copy_text(key.data(), key.size());
    const bool present = reference.count(key) != 0;
    switch (random() % 3) {
      case 0:
        // Inserts only absent keys, so the index never receives a duplicate. Records are step + 1,
        // never zero, so they cannot be mistaken for the nullptr that means absent.
        if (!present) {
          void* record = reinterpret_cast<void*>(static_cast<uintptr_t>(step + 1));
          index.insert(arena_, text, key.size(), record);
          reference[key] = record;
        }
        break;
      case 1:
        ASSERT_EQ(index.erase(key.data(), key.size()), present ? reference[key] : nullptr) << key;
        reference.erase(key);
        break;
      default:
        ASSERT_EQ(index.find(key.data(), key.size()), present ? reference[key] : nullptr) << key;
    }
  }
  for (const auto& [key, record] : reference) {
    // Three blanks are appended, and find must still return the record stored under the unpadded
    // key.
    const std::string padded = key + "   ";
    EXPECT_EQ(index.find(padded.data(), padded.size()), record) << "trailing blanks do not count";
  }
  // After release the index finds nothing, even a key it held before.
  index.release(arena_);
  EXPECT_EQ(index.find("key 1", 5), nullptr);
}

TEST_F(ObjectList, SmallBlocksShareChunksAndLargeOnesHaveTheirOwn) {
  const size_t blocks_before = host_.pool_counts().blocks;
  for (int i = 0; i < 10'000; ++i) arena_.copy_text("a commit message of some length");
  // Ten thousand copies must take fewer than ten new host blocks.
  EXPECT_LT(host_.pool_counts().blocks - blocks_before, 10u) << "10,000 texts in a few chunks";

  auto* large = static_cast<char*>(arena_.allocate(100'000));
  memset(large, 'x', 100'000);
  const size_t with_large = host_.pool_counts().blocks;
  // Resizing a block that has a host block of its own keeps the block count the same, and release
  // returns exactly that one block.
  large = static_cast<char*>(arena_.resize(large, 100'000, 300'000));
  EXPECT_EQ(std::string(large, 100'000), std::string(100'000, 'x')) << "kept when resized";
  EXPECT_EQ(host_.pool_counts().blocks, with_large);
  arena_.release(large, 300'000);
  EXPECT_EQ(host_.pool_counts().blocks, with_large - 1);
}

TEST_F(ObjectList, ALongListTakesFewLargeBlocksThatKeepWhatTheyHold) {
  const size_t blocks_before = host_.pool_counts().blocks;
  const std::string text(999, 't');
  for (int i = 0; i < 20'000; ++i) arena_.copy_text(text.data(), text.size());
  // About 20 MB of 999-byte texts must fit in fewer than twelve new blocks.
  EXPECT_LT(host_.pool_counts().blocks - blocks_before, 12u) << "20 MB of texts in a few chunks";

  // An own block resized across the size from which the host gives a block
  // pages of its own, both ways, keeps its contents.
  size_t size = 100'000;
  auto* block = static_cast<unsigned char*>(arena_.allocate(size));
  // A pattern with period 251 makes bytes that were moved to the wrong offset show up.
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i % 251);
  for (const size_t new_size : {3'000'000u, 9'000'000u, 200'000u, 50'000u}) {
    SCOPED_TRACE(new_size);
    block = static_cast<unsigned char*>(arena_.resize(block, size, new_size));
    const size_t kept = std::min<size_t>(size, new_size);
    size_t differing = 0;
    // Only the first 100,000 bytes were ever written, so at most that many can be compared, even
    // after the block has grown.
    for (size_t i = 0; i < std::min<size_t>(kept, 100'000); ++i) differing += block[i] != i % 251;
    EXPECT_EQ(differing, 0u);
    size = new_size;
  }
  arena_.release(block, size);
}

TEST_F(ObjectList, TheBlockOrTextMadeLastGrowsWhereItStands) {
  auto* block = static_cast<char*>(arena_.allocate(256));
  memset(block, 'y', 256);
  // The most recent block grows in place.
  EXPECT_EQ(arena_.resize(block, 256, 4096), block);
  arena_.allocate(8);
  // After the eight-byte allocation, block is no longer the most recent block, so it moves, and
  // its first 256 bytes go with it.
  auto* moved = static_cast<char*>(arena_.resize(block, 4096, 8192));
  EXPECT_NE(moved, block) << "no longer the last block";
  EXPECT_EQ(std::string(moved, 256), std::string(256, 'y'));

  char* text = arena_.copy_text("fragment", 8);
  EXPECT_EQ(arena_.extend_text(text, 8, 4), text);
  // Five bytes are written so that the terminator is copied as well, which lets STREQ read the
  // twelve characters.
  memcpy(text + 8, "more", 5);
  char* other = arena_.copy_text("other", 5);
  char* extended = arena_.extend_text(text, 12, 100'000);
  EXPECT_NE(extended, text) << "no longer the last text";
  EXPECT_STREQ(extended, "fragmentmore");
  EXPECT_STREQ(other, "other");
  // Moved to a chunk with room to grow, the text is the last one in that chunk, so the next
  // extension stays where it is.
  EXPECT_EQ(arena_.extend_text(extended, 100'012, 50'000), extended) << "moved to a chunk with room to grow";
}

TEST_F(ObjectList, AnArrayGrowsAcrossChunksAndOwnBlocks) {
  ArenaArray<uint32_t> values;
  for (uint32_t i = 0; i < 100'000; ++i) values.push(arena_, i * 3);
  ASSERT_EQ(values.size(), 100'000u);
  for (uint32_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], i * 3);
  // Positions count from 1: 0 and size + 1 give nullptr, and position 100,000 gives the last
  // value, 99,999 × 3 = 299,997.
  EXPECT_EQ(at_position(values, 0), nullptr);
  EXPECT_EQ(*at_position(values, 1), 0u);
  EXPECT_EQ(*at_position(values, 100'000), 299'997u);
  EXPECT_EQ(at_position(values, 100'001), nullptr);
}

TEST_F(ObjectList, ASegmentedArrayKeepsItsRecordsWhereTheyAreAsItGrows) {
  struct Record {
    uint64_t number;
    char text[72];
  };
  SegmentedArray<Record> records;
  std::vector<const Record*> addresses;
  for (uint64_t i = 0; i < 5'000; ++i) {
    Record& record = records.push(arena_);
    EXPECT_EQ(record.number, 0u) << "value-initialised";
    record.number = i;
    addresses.push_back(&record);
    // Texts between the segments share their chunks.
    arena_.copy_text("a text between the records");
  }
  ASSERT_EQ(records.size(), 5'000u);
  size_t moved = 0;
  for (uint32_t i = 0; i < records.size(); ++i) {
    moved += &records[i] != addresses[i] || records[i].number != i;
  }
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(at_position(records, 0), nullptr);
  // Positions count from 1 here too, so 5,000 is the last record pushed.
  EXPECT_EQ(at_position(records, 5'000), addresses.back());
  EXPECT_EQ(at_position(records, 5'001), nullptr);
}

}  // namespace
