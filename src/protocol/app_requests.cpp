/*
 * Sends the plain-text requests that a device running its application understands, and sorts out
 * their replies. ReadAppVersion repeats a version query until a reply parses to a non-zero
 * version. RequestLoaderStart sends one start-bootloader text and maps its single reply, by
 * prefix, to a status. Both drain stale bytes before sending and rely only on IChannel's Drain,
 * Send and Read.
 */
#include "protocol/app_requests.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vlfw {
namespace {

constexpr uint32_t kVersionReplyCapacity = 100;
// Replies shorter than this are not parsed at all, and the attempt counts as failed.
constexpr size_t kMinVersionReply = 8;
constexpr uint32_t kStartReplyCapacity = 1024;
constexpr uint32_t kStartReplyTimeoutMs = 1000;
constexpr uint32_t kNrfStartReplyTimeoutMs = 3000;

// Only the first prefix.size() bytes are compared, so "STARTED" followed by anything still
// matches; fewer bytes than the prefix never match.
bool StartsWith(const uint8_t* bytes, uint32_t count, std::string_view prefix) {
  return count >= prefix.size() && std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool ReadAppVersion(IChannel& channel, TFirmwareVersion& version) {
  static constexpr std::string_view kCommand = "FL_READ_VERSION$";
  for (int attempt = 0; attempt < kAppVersionAttempts; ++attempt) {
    // Draining at the start of each attempt drops a late reply to the previous attempt, so it is
    // not parsed as this one's.
    channel.Drain(0);
    channel.Send(reinterpret_cast<const uint8_t*>(kCommand.data()),
                 static_cast<uint32_t>(kCommand.size()));
    uint8_t reply[kVersionReplyCapacity] = {};
    const uint32_t n = channel.Read(reply, sizeof reply, kAppVersionTimeoutMs);
    if (n >= kMinVersionReply) {
      // The min keeps the view inside reply even if a channel reports more bytes than it was given
      // room for.
      version.Parse(std::string_view(reinterpret_cast<const char*>(reply),
                                     std::min<uint32_t>(n, sizeof reply)));
      // A reply that parses to version 0 is treated like a short one: the loop tries again.
      if (version.Version != 0) return true;
    }
  }
  return false;
}

TLoaderStartReply RequestLoaderStart(IChannel& channel, bool nrf, bool stayInLoader) {
  // For example, stayInLoader true gives "START_BOOT_LOADER=1". The nRF text carries no flag, so
  // stayInLoader has no effect there.
  const std::string command = nrf ? std::string("START_NRF_BOOT_LOADER")
                                  : fmt::format("START_BOOT_LOADER={}", stayInLoader ? 1 : 0);
  TLoaderStartReply result;
  channel.Drain(0);
  if (!channel.Send(reinterpret_cast<const uint8_t*>(command.data()),
                    static_cast<uint32_t>(command.size()))) {
    result.Status = lssNotSent;
    return result;
  }
  uint8_t reply[kStartReplyCapacity];
  // Clamped to the buffer size so the prefix tests and the text view below never reach past reply.
  const uint32_t n = std::min<uint32_t>(
      channel.Read(reply, sizeof reply, nrf ? kNrfStartReplyTimeoutMs : kStartReplyTimeoutMs),
      sizeof reply);
  if (n == 0) {
    result.Status = lssNoReply;
  } else if (StartsWith(reply, n, "STARTED")) {
    result.Status = lssStarted;
  } else if (StartsWith(reply, n, "START ERROR")) {
    result.Status = lssRefused;
  } else {
    const std::string_view text(reinterpret_cast<const char*>(reply), n);
    result.Status = lssUnexpected;
    // The text stops at the first NUL; for example, "BUSY" followed by zero bytes yields "BUSY".
    result.Text = std::string(text.substr(0, text.find('\0')));
  }
  return result;
}

}  // namespace vlfw
