#pragma once
#include <cstdint>
#include <string>

#include "firmware/version.h"
#include "protocol/channel.h"

namespace vlfw {

// The requests a device running its application understands: plain texts, not command frames.

inline constexpr int kAppVersionAttempts = 4;
inline constexpr uint32_t kAppVersionTimeoutMs = 2000;

// "FL_READ_VERSION$", up to kAppVersionAttempts times: true once a reply of at least 8 bytes
// parses to a non-zero version (kept in `version`).
bool ReadAppVersion(IChannel& channel, TFirmwareVersion& version);

enum TLoaderStartStatus : int {
  lssStarted = 0,     // "STARTED"
  lssNotSent = 1,     // the send failed
  lssNoReply = 2,     // nothing came in time
  lssRefused = 3,     // "START ERROR"
  lssUnexpected = 4,  // any other reply, in Text up to its first NUL
};

struct TLoaderStartReply {
  TLoaderStartStatus Status = lssNotSent;
  std::string Text;
};

// "START_BOOT_LOADER=0|1" (`stayInLoader`), or "START_NRF_BOOT_LOADER" for an nRF device, which
// takes longer to answer.
TLoaderStartReply RequestLoaderStart(IChannel& channel, bool nrf, bool stayInLoader);

}  // namespace vlfw
