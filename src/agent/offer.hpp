#pragma once

// The agent offer: what the server says about itself and its tools, the same text whichever
// side answers. The document is the front end's own offer file, stored in the executable at
// build time, so the relay and the front end can never differ.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace pellory::agent {

// The offer as stored: protocolVersions, initialize (capabilities, serverInfo, instructions)
// and tools. Objects keep their members sorted by key, as the relay writes them.
struct Offer {
  std::vector<std::string> versions;  // the first is offered for an unknown version
  nlohmann::json initialize;
  nlohmann::json tools;
  std::string version;  // the application's version text

  // Parses the stored documents; a member that is missing loads as null (or no versions).
  static Offer load();
  // The same from given texts, for tests.
  static Offer parse(std::string_view offer_document, std::string_view package_manifest);

  // The `initialize` result for a requested protocol version (anything not offered, or
  // nothing, gets the first offered one).
  nlohmann::json initialize_result(const nlohmann::json& requested_version) const;
};

}  // namespace pellory::agent
