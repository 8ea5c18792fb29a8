// The updater against a local update service and a throwaway signing key made here: what is
// offered, what verifies, what is installed, and that the old program survives every failure.

#include "shell/plugins/updater.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "local_http_server.hpp"
#include "shell/plugins/minisign.hpp"
#include "shell/relaunch.hpp"
#include "temp_folder.hpp"

namespace pellory::shell::plugins {
namespace {

using pellory::testing::LocalHttpServer;
using pellory::testing::read_file;
using pellory::testing::TempFolder;
using pellory::testing::write_file;

// Encodes with the standard padded alphabet. The length macro counts the closing zero that
// libsodium writes, so the buffer has room for it: 3 bytes of input ask for 5 characters, and the
// text returned has 4.
std::string base64(const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

// Takes the length explicitly because keys, digests and signatures may hold zero bytes, at which a
// plain C string would end.
std::string as_text(const unsigned char* bytes, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// A minisign key pair made for one test, and signature files in minisign's own layout.
struct SigningKey {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  // Eight raw bytes that go unencoded into both the public line and the signature file before
  // base64. Two pairs may share an id, and the tests use that.
  std::string id;

  // Each key object makes a new random pair, even when the id is the default one. sodium_init
  // returns 1 when the library is already set up, so only a negative result is a failure.
  explicit SigningKey(std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08")
      : id(std::move(key_id)) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed");
    crypto_sign_keypair(public_key.data(), secret_key.data());
  }

  // The layout is the two-letter mark, the id and the key: 2 + 8 + 32 = 42 bytes, which makes 56
  // base64 characters.
  std::string public_line() const {
    return base64("Ed" + id + as_text(public_key.data(), public_key.size()));
  }

  // Returns the 64 raw signature bytes apart from the message. signature_file calls it twice, once
  // for the message or its digest and once for the trusted comment.
  std::string sign(const std::string& bytes) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secret_key.data());
    return as_text(signature, sizeof signature);
  }

  // `hashed` signs the BLAKE2b-512 digest, as minisign does by default.
  std::string signature_file(const std::string& message, bool hashed = true,
                             const std::string& comment = "timestamp:1700000000") const {
    std::string signed_bytes = message;
    if (hashed) {
      unsigned char digest[crypto_generichash_BYTES_MAX];
      // The null key of length 0 asks for a plain digest that anyone can recompute from the
      // message.
      crypto_generichash(digest, sizeof digest,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         nullptr, 0);
      signed_bytes = as_text(digest, sizeof digest);
    }
    const std::string signature = sign(signed_bytes);
    // The mark is "ED" for a signed digest and "Ed" for a directly signed message. The first
    // encoded line holds 2 + 8 + 64 = 74 bytes. The last line signs the raw signature followed by
    // the comment, which binds the comment to this signature: neither can be exchanged alone.
    return "untrusted comment: signature from a test key\n" +
           base64((hashed ? "ED" : "Ed") + id + signature) + "\ntrusted comment: " + comment +
           "\n" + base64(sign(signature + comment)) + "\n";
  }
};

TEST(MinisignVerify, AcceptsOnlyTheKeysOwnSignatureOfTheseBytes) {
  const SigningKey key;
  const SigningKey other_key;  // same id, other key
  const SigningKey other_id("\x09\x09\x09\x09\x09\x09\x09\x09");
  const std::string message = "the new program";
  std::string forged_comment = key.signature_file(message);
  // Turns 1700000000 into 2700000000. The length and the message signature stay right, so only the
  // signature over the comment can give the change away.
  forged_comment.replace(forged_comment.find("timestamp:1"), 11, "timestamp:2");
  const std::string full = key.signature_file(message);

  struct Case {
    const char* name;
    std::string message;
    std::string signature;
    std::string public_key;
    bool accepted;
  };
  // The first two rows show both signing forms accepted; the others spoil one input each. Half of
  // the signature file ends inside its first base64 line, at byte 136 of 273, so that row also
  // lacks the trusted comment and its signature.
  const Case cases[] = {
      {"pre-hashed", message, key.signature_file(message), key.public_line(), true},
      {"legacy", message, key.signature_file(message, false), key.public_line(), true},
      {"bytes changed", "the new programme", full, key.public_line(), false},
      {"bytes cut short", message.substr(0, 10), full, key.public_line(), false},
      {"signed by another key", message, other_key.signature_file(message), key.public_line(),
       false},
      {"another key id", message, other_id.signature_file(message), key.public_line(), false},
      {"trusted comment changed", message, forged_comment, key.public_line(), false},
      {"signature file cut short", message, full.substr(0, full.size() / 2), key.public_line(),
       false},
      {"empty signature", message, "", key.public_line(), false},
      {"no public key", message, full, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(minisign_verify(c.message, c.signature, c.public_key).ok(), c.accepted) << c.name;
  }
}

// Parts are compared as numbers: 0.10.0 is newer than 0.9.9, although it sorts lower as text. An
// extra part makes a version newer than its own prefix. A version that cannot be read gives no
// answer at all, which is kept apart from false.
TEST(UpdaterVersions, ComparesDottedNumbers) {
  EXPECT_EQ(is_newer_version("0.4.4", "0.4.3"), true);
  EXPECT_EQ(is_newer_version("0.10.0", "0.9.9"), true);
  EXPECT_EQ(is_newer_version("0.4.3.1", "0.4.3"), true);
  EXPECT_EQ(is_newer_version("0.4.3", "0.4.3"), false);
  EXPECT_EQ(is_newer_version("0.4.2", "0.4.3"), false);
  EXPECT_EQ(is_newer_version("1.x", "0.4.3"), std::nullopt);
  EXPECT_EQ(is_newer_version("", "0.4.3"), std::nullopt);
  EXPECT_EQ(is_newer_version("1..2", "0.4.3"), std::nullopt);
}

// A local update service: the description at the filled endpoint, the package beside it.
class UpdaterTest : public ::testing::Test {
 protected:
  // Built anew on each call from the running server's address. The version 0.4.3 is what makes
  // 0.5.0 an update in the tests below, and the short timeout keeps the slow download test brief.
  UpdaterSettings settings() const {
    return UpdaterSettings{
        .endpoint = server.url("/v1/update/{{target}}/{{arch}}/{{current_version}}"),
        .public_key = key.public_line(),
        .current_version = "0.4.3",
        .timeout = std::chrono::seconds(1)};
  }

  // Where the updater asks: the endpoint with its markers filled.
  std::string description_path() const {
    // Lets the updater's own function fill the markers and then cuts off the scheme and host,
    // since routes are added by path. The tests thus need not know the names of the target and
    // architecture they run on.
    const std::string url = filled_endpoint(settings());
    return url.substr(url.find("/v1/"));
  }

  // Publishes the package and a description that points to it. The signature is passed in, not
  // computed, so a test can offer one that does not fit. Tests call this repeatedly and rely on
  // the latest route for a path being the one that answers.
  void offer(const std::string& version, const std::string& package, const std::string& signature) {
    server.add_route("/package", "200 OK", package);
    const nlohmann::json description = {
        {"version", version}, {"url", server.url("/package")}, {"signature", signature}};
    server.add_route(description_path(), "200 OK", description.dump());
  }

  SigningKey key;
  LocalHttpServer server;
};

// There are two ways to have no update: an empty 204 answer, and a full description of the version
// already running. Both must be a success without a value, so that a caller can tell them from a
// failed check.
TEST_F(UpdaterTest, NothingNewerMeansNoOffer) {
  server.add_route(description_path(), "204 No Content", "");
  auto none = check_for_update(settings());
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_FALSE(none.value().has_value());

  offer("0.4.3", "same", key.signature_file("same"));
  auto same = check_for_update(settings());
  ASSERT_TRUE(same.ok()) << same.error().message;
  EXPECT_FALSE(same.value().has_value());
}

TEST_F(UpdaterTest, BadDescriptionsFail) {
  // In turn: no JSON, missing fields, a list in place of an object, and a complete description
  // whose version is not a dotted number.
  for (const std::string body : {"not json", R"({"version":"0.5.0"})", R"(["0.5.0"])",
                                 R"({"version":"five","url":"http://x/","signature":"s"})"}) {
    server.add_route(description_path(), "200 OK", body);
    EXPECT_FALSE(check_for_update(settings()).ok()) << body;
  }
  server.add_route(description_path(), "500 Internal Server Error", "");
  EXPECT_FALSE(check_for_update(settings()).ok());
  server.add_route(description_path(), "200 OK", std::string(kMaxUpdateDescriptionBytes + 1, ' '));
  EXPECT_FALSE(check_for_update(settings()).ok());
}

TEST_F(UpdaterTest, DownloadsOnlyAPackageThatVerifies) {
  const std::string package = "#!/bin/sh\necho new\n";
  offer("0.5.0", package, key.signature_file(package));
  auto offered = check_for_update(settings());
  ASSERT_TRUE(offered.ok() && offered.value()) << (offered ? "" : offered.error().message);
  EXPECT_EQ(offered.value()->version, "0.5.0");
  auto bytes = download_update(settings(), *offered.value());
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  EXPECT_EQ(bytes.value(), package);

  const SigningKey stranger;
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
  };
  // The descriptions are all well formed, so it is the download that must refuse. The stranger's
  // key has the same id as ours, which leaves only the signature itself to differ. The empty
  // package is correctly signed and still refused.
  const Case refused[] = {
      {"tampered", "#!/bin/sh\necho evil\n", key.signature_file(package)},
      {"truncated", package.substr(0, 12), key.signature_file(package)},
      {"wrong key", package, stranger.signature_file(package)},
      {"empty", "", key.signature_file("")},
  };
  for (const auto& c : refused) {
    offer("0.5.0", c.served, c.signature);
    auto offer_now = check_for_update(settings());
    // The offer must still be made here: a signature can be judged only once the package bytes
    // have arrived.
    ASSERT_TRUE(offer_now.ok() && offer_now.value()) << c.name;
    EXPECT_FALSE(download_update(settings(), *offer_now.value()).ok()) << c.name;
  }
}

TEST_F(UpdaterTest, AbandonsAnswersTooLargeOrTooSlow) {
  const std::string package(2000, 'p');
  offer("0.5.0", package, key.signature_file(package));
  auto small = settings();
  // The package has 2000 bytes and a valid signature, so the limit of 1000 is the only reason to
  // refuse it.
  small.package_limit = 1000;
  EXPECT_FALSE(download_update(
                   small, UpdateOffer{"0.5.0", server.url("/package"), key.signature_file(package)})
                   .ok());

  // The service sends a byte now and then and never finishes.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(download_update(settings(), UpdateOffer{"0.5.0", server.url("/slow"), "sig"}).ok());
  // The failure alone would prove little, because "sig" does not verify either. The elapsed time
  // shows that the one-second timeout ends a download that keeps trickling.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(UpdaterTest, InstallsByRenameAndTheNewProgramRuns) {
  const TempFolder folder;
  const auto program = folder / "pellory";
  const auto marker = folder / "ran";
  // The old program only exits with 1 and never writes the marker, so a marker can come only from
  // the new one.
  write_file(program, "#!/bin/sh\nexit 1\n");
  // The package is a real shell script that writes its first argument into the marker file.
  const std::string package = "#!/bin/sh\necho \"$1\" > '" + marker.string() + "'\n";
  offer("0.5.0", package, key.signature_file(package));

  auto offered = check_for_update(settings());
  ASSERT_TRUE(offered.ok() && offered.value());
  auto bytes = download_update(settings(), *offered.value());
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  auto installed = install_update(bytes.value(), program);
  ASSERT_TRUE(installed.ok()) << installed.error().message;

  EXPECT_EQ(read_file(program), package);
  EXPECT_EQ(std::filesystem::status(program).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
  // The program is the only entry left, so the install leaves no temporary file behind. This must
  // be counted before the start below, which adds the marker.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

  // Restarting means starting the program file again: the new one answers.
  ASSERT_TRUE(shell::start_process(program, {program.string(), "restarted"}).ok());
  // The started program runs on its own, so the test polls for its marker, for up to 100 waits of
  // 50 ms, about 5 seconds.
  for (int tries = 0; tries < 100 && !std::filesystem::exists(marker); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(read_file(marker), "restarted\n");
}

TEST(UpdaterInstall, AFailedInstallLeavesTheProgramAsItWas) {
  const TempFolder folder;
  // A folder in the program's place cannot be renamed over: the install fails late.
  const auto program = folder / "pellory";
  write_file(program / "keep", "old");
  EXPECT_FALSE(install_update("new program", program).ok());
  // The file inside must survive, and the count of one entry after it shows that the failed
  // install also removed whatever it had written beside the target.
  EXPECT_EQ(read_file(program / "keep"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

  EXPECT_FALSE(install_update("new program", folder / "missing" / "pellory").ok());
  // Empty bytes are refused even where the folder is writable, and no file may appear under the
  // new name.
  EXPECT_FALSE(install_update("", folder / "other").ok());
  EXPECT_FALSE(std::filesystem::exists(folder / "other"));
}

}  // namespace
}  // namespace pellory::shell::plugins
