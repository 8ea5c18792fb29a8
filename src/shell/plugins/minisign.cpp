/*
 * Checks a minisign signature over a message held in memory. The key and the signature lines are
 * decoded to exact lengths first, then the algorithm bytes and key ids are compared, and libsodium
 * verifies last: the message, then the signature together with its trusted comment. A step that
 * fails returns at once, so later steps can index the decoded bytes without checking lengths
 * again.
 */
#include "shell/plugins/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace pellory::shell::plugins {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kAlgorithmBytes = 2;
// "Ed" signs the message itself; "ED" signs its BLAKE2b-512 hash (minisign's default).
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kHashedAlgorithm = "ED";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Key and signature share one layout: algorithm, key id, then the Ed25519 part. That makes 2 + 8 +
// 32 = 42 bytes for a key and 2 + 8 + 64 = 74 for a signature.
constexpr std::size_t kPublicKeyBytes = kAlgorithmBytes + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = kAlgorithmBytes + kKeyIdBytes + crypto_sign_BYTES;

std::optional<Bytes> decode_base64(std::string_view text, std::size_t expected) {
  // With one spare byte, text that decodes to one byte too many is refused by the length
  // comparison; anything longer is refused by the decoder itself.
  Bytes bytes(expected + 1);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at the first character it cannot take and still
  // succeeds, so the end is compared to refuse trailing text.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != expected) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
    line.remove_suffix(1);
  return line;
}

// Splits without copying: the views point into `text`. "a\r\n\nb\n" gives "a", "" and "b": an
// empty line keeps its place, while a final newline adds none.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(trim_line(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool starts_with(const Bytes& bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool verify_detached(const unsigned char* signature, const unsigned char* message,
                     std::size_t length, const unsigned char* key) {
  return crypto_sign_verify_detached(signature, message, length, key) == 0;
}

}  // namespace

Result<void> minisign_verify(std::string_view message, std::string_view signature_file,
                             std::string_view public_key) {
  // A library that is already running answers 1, so only a negative result is a failure.
  if (sodium_init() < 0) return fail("the signature library could not start");
  const auto key = decode_base64(trim_line(public_key), kPublicKeyBytes);
  if (!key || !starts_with(*key, kLegacyAlgorithm)) return fail("the public key is not valid");

  const auto lines = lines_of(signature_file);
  // Lines count by position; the untrusted comment in lines[0] is not looked at, and lines after
  // the fourth are ignored.
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) {
    return fail("the signature is not in minisign form");
  }
  const auto signature = decode_base64(lines[1], kSignatureBytes);
  const auto global = decode_base64(lines[3], crypto_sign_BYTES);
  if (!signature || !global) return fail("the signature is not in minisign form");
  const bool hashed = starts_with(*signature, kHashedAlgorithm);
  if (!hashed && !starts_with(*signature, kLegacyAlgorithm)) {
    return fail("the signature uses an unknown algorithm");
  }
  if (std::memcmp(signature->data() + kAlgorithmBytes, key->data() + kAlgorithmBytes,
                  kKeyIdBytes) != 0) {
    return fail("the signature was made with another key");
  }
  const unsigned char* key_bytes = key->data() + kAlgorithmBytes + kKeyIdBytes;
  const unsigned char* signature_bytes = signature->data() + kAlgorithmBytes + kKeyIdBytes;

  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  const auto* signed_bytes = reinterpret_cast<const unsigned char*>(message.data());
  std::size_t signed_length = message.size();
  if (hashed) {
    // No key is passed, so this is the plain 64-byte hash, which then stands in for the message
    // below.
    crypto_generichash(digest.data(), digest.size(), signed_bytes, signed_length, nullptr, 0);
    signed_bytes = digest.data();
    signed_length = digest.size();
  }
  if (!verify_detached(signature_bytes, signed_bytes, signed_length, key_bytes)) {
    return fail("the signature does not match");
  }

  // The global signature covers the signature and the trusted comment, so neither can be swapped.
  const auto comment = lines[2].substr(kTrustedPrefix.size());
  // The 64 signature bytes go in without their algorithm and key id, followed by the comment
  // without its prefix: a comment "v1" gives 66 bytes.
  Bytes covered(signature_bytes, signature_bytes + crypto_sign_BYTES);
  covered.insert(covered.end(), comment.begin(), comment.end());
  if (!verify_detached(global->data(), covered.data(), covered.size(), key_bytes)) {
    return fail("the trusted comment's signature does not match");
  }
  return {};
}

}  // namespace pellory::shell::plugins
