#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/rig.h"
#include "sim/tracker_store.h"

namespace vlfw::sim {

// Refusal codes of the virtual bootloader (any code but 0x80/0x83 is a refusal to the loader).
inline constexpr uint16_t kRefuseBadFrame = 0x81;   // length, headerSize or checksum wrong
inline constexpr uint16_t kRefusePlace = 0x82;      // sector or address not allowed
inline constexpr uint16_t kRefuseNotErased = 0x84;  // write onto bytes that are not erased
inline constexpr uint16_t kRefuseCodePair = 0x85;   // the other erase/write code pair
inline constexpr uint16_t kRefuseCommand = 0x86;    // unknown command, or no application to start

inline constexpr size_t kMaxRequestFrame = 1040;
inline constexpr uint64_t kStaleInputMs = 1000;  // a partial request older than this is dropped
inline constexpr uint64_t kLeaveGraceMs = 1000;  // a reply nobody reads holds a reset this long
inline constexpr size_t kGarbageBacklog = 65536;

// One reply as the device sends it. COM wraps each in reply envelopes.
struct TSimReply {
  uint64_t DueMs = 0;
  std::vector<uint8_t> Bytes;
  uint8_t EnvelopeCommand = 0xF0;  // byte 7 of the reply envelope
  int32_t CorruptAt = -1;          // byte inverted on the wire (modulo its length), -1: none
};

// One virtual tracker: bytes in, timed replies out, its flash, and its presence on the bus.
// Time is passed in (milliseconds on any monotonic scale), so the model runs without threads or
// real waiting; the hosts own the clock and the locking. Never throws on device input.
class TVirtualTracker {
 public:
  // `loadedAtMs`: when the host loaded it, on the time scale of the calls; the device's plug
  // times count from then.
  TVirtualTracker(const TSimDevice& config, std::string outputDir, uint64_t loadedAtMs = 0);
  ~TVirtualTracker();
  TVirtualTracker(const TVirtualTracker&) = delete;
  TVirtualTracker& operator=(const TVirtualTracker&) = delete;

  const TSimDevice& Config() const { return config_; }

  // Presence. The generation changes every time the device leaves the bus, so handles opened
  // before can tell they are dead.
  bool Present() const { return state_ == kPresent || state_ == kLeaving; }
  bool GoneForGood() const { return state_ == kGone; }
  uint32_t Generation() const { return generation_; }
  uint64_t ChangeCount() const { return changes_; }  // times it left or came back
  std::optional<uint64_t> NextEventMs() const;
  void Advance(uint64_t nowMs);

  // Bytes the host wrote to the device.
  void Receive(const uint8_t* data, size_t count, uint64_t nowMs);
  // The COM port's envelope-only requests (0x00 serial number, 0xEF start bootloader).
  void ReceiveEnvelope(uint8_t command, uint64_t nowMs);

  // Replies as a byte stream (FTDI, USB library).
  size_t Available(uint64_t nowMs) const;
  size_t Take(uint8_t* buffer, size_t capacity, uint64_t nowMs);
  // Replies as whole messages (COM).
  std::vector<TSimReply> TakeReplies(uint64_t nowMs);
  // When the next reply not yet due at `nowMs` becomes due.
  std::optional<uint64_t> NextDueAfter(uint64_t nowMs) const;
  bool StreamsGarbage() const { return config_.Faults.Garbage; }
  void FillGarbage(uint8_t* buffer, size_t count);

  // The host closed or reset the link: pending bytes in both directions are dropped.
  void ResetLink(uint64_t nowMs);
  // Writes the image when it changed since it was last written.
  void SaveFlash();

  TSimMode Mode() const { return mode_; }
  std::string ReportedVersion() const;
  const std::vector<uint8_t>& Flash() const { return flash_; }
  uint32_t FlashBase() const { return layout_.Layout->Base(); }
  // The numeric serial number the COM envelope reports (0 when the text is not a number).
  uint32_t SerialNumber() const;

 private:
  // kAway: re-enumerating after a restart; kUnplugged: off the bus until its plug times bring
  // it back; kGone: for good.
  enum TState { kPresent, kLeaving, kAway, kUnplugged, kGone };
  struct TOutcome {
    uint16_t Code = 0x80;
    std::vector<uint8_t> Payload;
    uint32_t ExtraMs = 0;
  };

  bool FaultHits(int key);
  void Queue(std::vector<uint8_t> bytes, uint64_t nowMs, uint32_t extraMs, bool faulted,
             uint8_t envelopeCommand = 0xF0);
  void Log(TTranscriptEntry& entry, uint64_t nowMs);
  void ReceiveText(uint64_t nowMs);
  void HandleText(const std::string& text, uint64_t nowMs);
  void ReceiveFrames(uint64_t nowMs);
  void RefuseFrame(const char* why, uint64_t nowMs);
  void HandleFrame(const uint8_t* frame, size_t length, uint64_t nowMs);
  TOutcome Erase(uint16_t code, uint16_t sector, uint32_t address);
  TOutcome Write(uint16_t code, uint16_t sector, uint32_t address, const uint8_t* data,
                 size_t size);
  std::optional<uint16_t> CheckFlashAccess(uint16_t code, bool isWrite, uint16_t sector) const;
  bool Protected(int sector) const;
  void Leave(uint64_t nowMs, TSimMode returnMode, bool forGood);
  void Drop(uint64_t nowMs);
  // The next arrival or leaving its plug times give, at `atMs`.
  void Plug(uint64_t atMs);

  TSimDevice config_;
  TSimLayoutChoice layout_;
  TTrackerStore store_;
  TState state_ = kPresent;
  TSimMode mode_;
  TSimMode returnMode_ = smBootloader;
  bool leaveForGood_ = false;
  uint64_t leaveDeadline_ = 0;
  uint64_t returnAt_ = 0;
  std::optional<uint64_t> plugAt_;  // the next arrival or leaving by its plug times
  bool plugArrives_ = false;        // ... which is an arrival
  uint32_t generation_ = 1;
  uint64_t changes_ = 0;

  std::vector<uint8_t> in_;
  uint64_t lastInMs_ = 0;
  std::deque<TSimReply> out_;
  size_t outOffset_ = 0;  // bytes of out_.front() already taken
  uint64_t lastDueMs_ = 0;

  std::vector<uint8_t> flash_;
  bool flashDirty_ = true;  // not yet on disk as it is
  std::string version_;
  bool appValid_;
  std::optional<std::string> pendingVersion_;  // sent with command 14 during this update
  uint32_t partsAccepted_ = 0;
  uint32_t faultUses_ = 0;
  uint64_t noise_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace vlfw::sim
