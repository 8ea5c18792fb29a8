#pragma once

// Checking a minisign signature (Ed25519 through libsodium): the update package is installed
// only when the build's public key signed it.

#include <string_view>

#include "lib/result.hpp"

namespace pellory::shell::plugins {

// Fails unless `signature_file` (the text of a ".minisig" file: untrusted comment, signature,
// trusted comment, global signature) is a valid signature of `message` by `public_key`, the
// base64 line of a minisign public key. Both the legacy and the pre-hashed forms are accepted;
// the trusted comment must be signed too.
Result<void> minisign_verify(std::string_view message, std::string_view signature_file,
                             std::string_view public_key);

}  // namespace pellory::shell::plugins
