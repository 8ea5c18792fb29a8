/*
 * Checks the perfect hash from its building to the finished lookup table. The first tests build a
 * hash from generated keys and recompute slots by hand; the later ones pack keys, offsets and
 * bytes into a table and look files up through it.
 */
#include "assets/perfect_hash.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pellory::assets {
namespace {

std::vector<std::string> many_keys(int count) {
  std::vector<std::string> keys{"/index.html", "/favicon.svg", "/a", "/b", "/"};
  for (int i = 0; i < count; ++i)
    keys.push_back("/pdfjs/cmaps/Key-" + std::to_string(i) + ".bcmap");
  return keys;
}

// The views point into the strings of keys, so that vector must outlive them and stay unchanged
// while they are used.
std::vector<std::string_view> views(const std::vector<std::string>& keys) {
  return {keys.begin(), keys.end()};
}

TEST(PerfectHash, GivesEveryKeyItsOwnSlotForManySizes) {
  for (int count : {0, 1, 7, 60, 500}) {
    const auto keys = many_keys(count);
    const auto hash = build_perfect_hash(views(keys));
    ASSERT_TRUE(hash.has_value()) << count;
    ASSERT_EQ(hash->key_at_slot.size(), keys.size());
    std::set<std::uint32_t> seen;
    for (std::uint32_t slot = 0; slot < keys.size(); ++slot) {
      const std::uint32_t key = hash->key_at_slot[slot];
      // Stops the test before an out-of-range index could reach keys[key] below.
      ASSERT_LT(key, keys.size());
      seen.insert(key);
      // Repeats the lookup by hand: the seeded hash picks a bucket, the bucket's displacement
      // moves the key, and the result must be the slot that lists it.
      const KeyHash h = hash_key(keys[key], hash->seed);
      const auto& d = hash->displacements[h.bucket % hash->displacements.size()];
      EXPECT_EQ(slot_of(h, d, static_cast<std::uint32_t>(keys.size())), slot) << keys[key];
    }
    // There are as many slots as keys, so a set of full size proves that no key fills two slots
    // and none is left out.
    EXPECT_EQ(seen.size(), keys.size());
  }
}

TEST(PerfectHash, IsTheSameForTheSameKeys) {
  const auto keys = many_keys(40);
  const auto first = build_perfect_hash(views(keys));
  const auto second = build_perfect_hash(views(keys));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->seed, second->seed);
  EXPECT_EQ(first->key_at_slot, second->key_at_slot);
}

TEST(PerfectHash, RefusesRepeatedKeys) {
  const std::vector<std::string_view> keys{"/a", "/b", "/a"};
  EXPECT_FALSE(build_perfect_hash(keys).has_value());
}

// A table laid out the way the build-time packer lays it out.
struct BuiltTable {
  std::vector<std::string> keys;
  std::vector<AssetEntry> entries;
  std::vector<std::uint8_t> blob;
  PerfectHash hash;

  explicit BuiltTable(std::vector<std::string> all) : keys(std::move(all)) {
    // The keys must be distinct: a repeated one gives an empty optional, and the result is
    // dereferenced here.
    hash = *build_perfect_hash(views(keys));
    // Offsets follow key order while entries follow slot order, hence the two passes.
    // "/index.html" takes 11 bytes at offset 0, so "/favicon.svg" starts at 11 and "/a" at 23.
    std::vector<std::uint32_t> offsets;
    for (const auto& key : keys) {
      offsets.push_back(static_cast<std::uint32_t>(blob.size()));
      blob.insert(blob.end(), key.begin(), key.end());  // each file's bytes are its own key
    }
    for (std::uint32_t index : hash.key_at_slot) {
      entries.push_back(
          {keys[index], offsets[index], static_cast<std::uint32_t>(keys[index].size())});
    }
  }
  PerfectHashTable table() const { return {hash.seed, hash.displacements, entries, blob}; }
};

TEST(PerfectHashTable, FindsEachKeyAndNothingElse) {
  const BuiltTable built(many_keys(30));
  const PerfectHashTable table = built.table();
  for (const auto& key : built.keys) {
    const auto found = table.find(key);
    ASSERT_TRUE(found.has_value()) << key;
    EXPECT_EQ(std::string(found->begin(), found->end()), key);
  }
  // Hashing gives an absent string a slot too, so a hit must also depend on comparing the stored
  // key.
  for (const char* absent : {"/INDEX.HTML", "/index.htm", "index.html", "", "/index.html/"}) {
    EXPECT_FALSE(table.find(absent).has_value()) << absent;
  }
}

TEST(PerfectHashTable, AnEmptyTableFindsNothing) {
  const PerfectHashTable table(0, {}, {}, {});
  EXPECT_FALSE(table.find("/index.html").has_value());
}

}  // namespace
}  // namespace pellory::assets
