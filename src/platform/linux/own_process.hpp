#pragma once

// What this process knows of itself from "/proc/self": its executable and its arguments; and
// its standard streams and the signals a process that only relays lines must not die of.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace pellory::platform {

// What the kernel appends to the executable's link once the file was replaced or removed.
inline constexpr std::string_view kDeletedSuffix = " (deleted)";

// The running executable's file ("/proc/self/exe"); when the file was replaced since start
// (an installed update), the path it had, where the new file now is.
Result<std::filesystem::path> own_executable();

// The executable path as the kernel's link names it, without the mark of a replaced file.
std::filesystem::path without_deleted_mark(const std::filesystem::path& link);

// This process's arguments, its own path first ("/proc/self/cmdline").
Result<std::vector<std::string>> own_arguments();

// The descriptors of this process's standard input and output.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

// A write to a pipe or socket whose reader has gone fails with an error instead of ending the
// process with a signal.
void ignore_broken_pipes();

// Children this process starts and never waits for are reaped by the system.
void leave_children_unwaited();

}  // namespace pellory::platform
