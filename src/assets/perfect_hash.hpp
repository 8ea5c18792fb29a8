#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"

namespace pellory::assets {

// The three numbers a key's hash yields: its bucket and its two displacement factors.
struct KeyHash {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

// The displacement pair of one bucket.
struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// One stored file: its key and where its compressed bytes lie in the blob.
struct AssetEntry {
  std::string_view key;
  std::uint32_t offset;
  std::uint32_t length;
};

KeyHash hash_key(std::string_view key, std::uint64_t seed);

// Where a key with `hash` sits among `size` slots, given its bucket's displacement.
constexpr std::uint32_t slot_of(const KeyHash& hash, const Displacement& d, std::uint32_t size) {
  return (d.d2 + hash.f1 * d.d1 + hash.f2) % size;  // wraps in 32 bits, by design
}

// A perfect hash over a fixed key set: every key has its own slot.
struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<Displacement> displacements;  // one per bucket
  std::vector<std::uint32_t> key_at_slot;   // index into the key list, per slot
};

// Finds a hash-and-displace layout for distinct keys; tries seeds in a fixed order so that the
// same keys always give the same layout. Nothing when the keys repeat.
std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys);

// The generated table: entries placed by the perfect hash, bytes in one blob.
class PerfectHashTable final : public AssetTable {
 public:
  constexpr PerfectHashTable(std::uint64_t seed, std::span<const Displacement> displacements,
                             std::span<const AssetEntry> entries,
                             std::span<const std::uint8_t> blob)
      : seed_(seed), displacements_(displacements), entries_(entries), blob_(blob) {}

  std::optional<std::span<const std::uint8_t>> find(std::string_view key) const override;
  std::span<const AssetEntry> entries() const { return entries_; }
  std::span<const std::uint8_t> bytes_of(const AssetEntry& entry) const;

 private:
  std::uint64_t seed_;
  std::span<const Displacement> displacements_;
  std::span<const AssetEntry> entries_;
  std::span<const std::uint8_t> blob_;
};

}  // namespace pellory::assets
