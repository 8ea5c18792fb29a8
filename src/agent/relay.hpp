#pragma once

// The agent relay: an AI client runs the executable with the relay switch and speaks JSON-RPC
// lines on standard input and output. While the application runs, every line goes through its
// agent socket unchanged; while it does not, the relay answers the handshake and the tool list
// from the offer itself, and starts the application when a tool is called.

#include <chrono>
#include <functional>

#include "agent/offer.hpp"
#include "lib/result.hpp"

namespace pellory::agent {

// Exit statuses of the relay.
inline constexpr int kRelayEnded = 0;   // standard input ended (or could not be read)
inline constexpr int kRelayFailed = 1;  // standard output could not be written

// What the relay needs of the system, so that tests can stand in for it.
struct RelaySetup {
  // A connected stream socket to the application, checked to be served by this user.
  std::function<Result<int>()> connect;
  // Starts the application without waiting for it; false when it could not be started.
  std::function<bool()> start_application;
  // How often the socket is tried while the application starts, and for how long.
  std::chrono::milliseconds retry_every{250};
  std::chrono::milliseconds start_deadline{30'000};
};

// Runs the relay on the given descriptors until input ends; answers the exit status. A failure
// to write `output` writes "pellory: " and its text to standard error.
int run_relay(int input, int output, const Offer& offer, const RelaySetup& setup);

// The relay's entry (started with the relay switch), on standard input and output.
int relay();

}  // namespace pellory::agent
