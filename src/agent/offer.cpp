/*
 * Reads the stored offer and manifest texts into an `Offer`, then builds the answer to an
 * `initialize` request from it. Parsing raises no error on bad text: the parts that can't be read
 * stay null or empty, and the result is still an object.
 */
#include "agent/offer.hpp"

#include <algorithm>

#include "agent/offer_document.hpp"

namespace pellory::agent {

namespace {

using nlohmann::json;

// Text that does not parse gives nlohmann's discarded value, not null; `member` treats it like any
// other non-object.
json parse_or_null(std::string_view text) {
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

json member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? json(nullptr) : *found;
}

}  // namespace

Offer Offer::load() {
  return parse(kOfferDocument, kPackageManifest);
}

Offer Offer::parse(std::string_view offer_document, std::string_view package_manifest) {
  const json document = parse_or_null(offer_document);
  Offer offer;
  const json versions = member(document, "protocolVersions");
  if (versions.is_array()) {
    for (const json& version : versions) {
      if (version.is_string()) offer.versions.push_back(version.get<std::string>());
    }
  }
  offer.initialize = member(document, "initialize");
  offer.tools = member(document, "tools");
  const json version = member(parse_or_null(package_manifest), "version");
  if (version.is_string()) offer.version = version.get<std::string>();
  return offer;
}

// Works on a copy, so the stored offer is unchanged. With versions "B" and "A", a request for "A"
// gets "A", while "C" or null gets "B". With no versions, `protocolVersion` stays as `initialize`
// has it.
json Offer::initialize_result(const json& requested_version) const {
  json result = initialize.is_object() ? initialize : json::object();
  const bool offered =
      requested_version.is_string() &&
      std::ranges::find(versions, requested_version.get<std::string>()) != versions.end();
  if (offered) {
    result["protocolVersion"] = requested_version;
  } else if (!versions.empty()) {
    result["protocolVersion"] = versions.front();
  }
  // `operator[]` adds a null member when there is none, and the check then makes it an object, so
  // the version can be set while its other members stay.
  json& server_info = result["serverInfo"];
  if (!server_info.is_object()) server_info = json::object();
  server_info["version"] = version;
  return result;
}

}  // namespace pellory::agent
