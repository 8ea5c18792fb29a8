/*
 * Builds and queries a hash-and-displace table. The builder hashes the keys under one seed at a
 * time, groups them into buckets and looks for a displacement pair that sends a bucket's keys to
 * free slots, moving to the next seed when a bucket cannot be placed. Lookup repeats the same
 * hash_key and slot_of arithmetic with the stored seed and displacements, so changing either
 * function makes a table built before the change unusable.
 */
#include "assets/perfect_hash.hpp"

#include <algorithm>

namespace pellory::assets {

namespace {

// Average keys per bucket; five keeps the search for displacements short.
constexpr std::size_t kKeysPerBucket = 5;
// Seeds tried before giving up; a working seed is nearly always among the first few.
constexpr int kSeedAttempts = 64;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::uint64_t kGoldenGamma = 0x9e3779b97f4a7c15ULL;

// The 64-bit finaliser of MurmurHash3: spreads every input bit over the whole word.
constexpr std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Without the + 1 the first attempt would use seed 0, since mix64 maps 0 to 0.
std::uint64_t seed_number(int attempt) {
  return mix64(kGoldenGamma * static_cast<std::uint64_t>(attempt + 1));
}

struct Bucket {
  std::uint32_t index;
  std::vector<std::uint32_t> keys;
};

std::vector<Bucket> fill_buckets(const std::vector<KeyHash>& hashes, std::size_t count) {
  std::vector<Bucket> buckets(count);
  for (std::uint32_t i = 0; i < buckets.size(); ++i)
    buckets[i].index = i;
  for (std::uint32_t k = 0; k < hashes.size(); ++k) {
    buckets[hashes[k].bucket % count].keys.push_back(k);
  }
  // Large buckets are the hardest to fit, so they go first, while many slots are free. The stable
  // sort keeps buckets of equal size in index order, which the repeatable layout relies on.
  std::stable_sort(buckets.begin(), buckets.end(),
                   [](const Bucket& a, const Bucket& b) { return a.keys.size() > b.keys.size(); });
  return buckets;
}

// Places the keys of each bucket, largest buckets first, by trying displacement pairs in order.
std::optional<PerfectHash> try_seed(std::span<const std::string_view> keys, std::uint64_t seed) {
  const auto size = static_cast<std::uint32_t>(keys.size());
  // Rounds up: 11 keys give (11 + 4) / 5 = 3 buckets.
  const std::size_t bucket_count = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<KeyHash> hashes;
  for (auto key : keys)
    hashes.push_back(hash_key(key, seed));

  PerfectHash result{seed, std::vector<Displacement>(bucket_count), {}};
  constexpr std::uint32_t kFree = UINT32_MAX;
  std::vector<std::uint32_t> slots(size, kFree);
  // Holds for each slot the last generation that claimed it, so two keys of one bucket meeting in
  // a slot are noticed without clearing the array for each pair. Generations start at 1, so 0
  // means untouched.
  std::vector<std::uint64_t> tried(size, 0);
  std::uint64_t generation = 0;
  std::vector<std::uint32_t> placed;

  for (const Bucket& bucket : fill_buckets(hashes, bucket_count)) {
    bool done = bucket.keys.empty();
    for (std::uint32_t d1 = 0; d1 < size && !done; ++d1) {
      for (std::uint32_t d2 = 0; d2 < size && !done; ++d2) {
        ++generation;
        placed.clear();
        const Displacement d{d1, d2};
        bool fits = true;
        for (std::uint32_t k : bucket.keys) {
          const std::uint32_t slot = slot_of(hashes[k], d, size);
          if (slots[slot] != kFree || tried[slot] == generation) {
            fits = false;
            break;
          }
          tried[slot] = generation;
          placed.push_back(slot);
        }
        if (!fits) continue;
        // Slots are written only once the whole bucket fits, so a failed pair leaves nothing to
        // undo.
        for (std::size_t i = 0; i < placed.size(); ++i)
          slots[placed[i]] = bucket.keys[i];
        // Sorting has moved the buckets, so the original index says where lookup will expect the
        // pair.
        result.displacements[bucket.index] = d;
        done = true;
      }
    }
    if (!done) return std::nullopt;
  }
  result.key_at_slot = std::move(slots);
  return result;
}

}  // namespace

KeyHash hash_key(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = kFnvOffset ^ seed;
  for (unsigned char byte : key) {
    h ^= byte;
    h *= kFnvPrime;
  }
  const std::uint64_t first = mix64(h);
  const std::uint64_t second = mix64(h ^ kGoldenGamma);
  return KeyHash{static_cast<std::uint32_t>(first >> 32), static_cast<std::uint32_t>(first),
                 static_cast<std::uint32_t>(second)};
}

std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys) {
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  // Equal keys hash alike under every seed and could never get separate slots.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
  if (keys.empty()) return PerfectHash{};
  for (int attempt = 0; attempt < kSeedAttempts; ++attempt) {
    if (auto found = try_seed(keys, seed_number(attempt))) return found;
  }
  return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> PerfectHashTable::find(std::string_view key) const {
  // The modulo operations below would divide by zero on an empty table.
  if (entries_.empty() || displacements_.empty()) return std::nullopt;
  const KeyHash hash = hash_key(key, seed_);
  const Displacement& d = displacements_[hash.bucket % displacements_.size()];
  const AssetEntry& entry = entries_[slot_of(hash, d, static_cast<std::uint32_t>(entries_.size()))];
  // A key outside the set still lands on some slot; only this comparison tells it apart.
  if (entry.key != key) return std::nullopt;
  return bytes_of(entry);
}

std::span<const std::uint8_t> PerfectHashTable::bytes_of(const AssetEntry& entry) const {
  return blob_.subspan(entry.offset, entry.length);
}

}  // namespace pellory::assets
