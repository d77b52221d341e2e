/*
 * Simulates one tracker on the virtual bus. Bytes arrive through Receive and ReceiveEnvelope and
 * are parsed as text commands in application mode or as checksummed frames in bootloader mode. The
 * device then acts on its flash image and queues timed replies, which the bus reads back through
 * Available, Take or TakeReplies. Presence is a state machine (present, leaving, away, gone,
 * unplugged) driven by Advance from the configured plug times and by Leave and Drop for restarts.
 * Configured faults pass through FaultHits and change the timing, bytes or outcome of replies.
 * Every request is logged to the store, and a changed image is saved on drop, unplug, finish,
 * abort and destruction.
 */
#include "sim/virtual_tracker.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/envelope.h"
#include "protocol/frame.h"
#include "sim/sim_checks.h"

namespace vlfw::sim {
namespace {

// Reported whenever the application is invalid or no version is known.
constexpr std::string_view kUnknownVersion = "Unknown";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kStarted = "STARTED";
// Answer to START_BOOT_LOADER= followed by a character other than 0 or 1.
constexpr std::string_view kStartError = "START ERROR\r\n";

// Text commands of application mode; '#' stands for any one character.
constexpr std::array<std::string_view, 3> kTextCommands{"FL_READ_VERSION$", "START_BOOT_LOADER=#",
                                                        "START_NRF_BOOT_LOADER"};

// Compares only the first n bytes; the caller passes n no larger than either size. '#' accepts any
// byte, so "START_BOOT_LOADER=7" matches.
bool MatchesPrefix(std::string_view command, const std::vector<uint8_t>& in, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (command[i] != '#' && static_cast<uint8_t>(command[i]) != in[i]) return false;
  }
  return true;
}

// An old firmware image: varied bytes, no erased stretches.
uint8_t PatternByte(size_t offset) {
  // Multiplies the offset by a fixed odd constant and mixes two shifted parts of the product.
  const uint32_t x = static_cast<uint32_t>(offset) * 2654435761u;
  const uint8_t b = static_cast<uint8_t>((x >> 24) ^ (x >> 11));
  // No byte is 0xFF, so a fresh image never looks erased and Write refuses it until the loader
  // erases.
  return b == 0xFF ? 0x5A : b;
}

std::vector<uint8_t> TextPayload(const std::string& text) {
  std::vector<uint8_t> payload(text.begin(), text.end());
  // A terminating zero is appended, so the payload is one byte longer than the text.
  payload.push_back(0);
  return payload;
}

}  // namespace

TVirtualTracker::TVirtualTracker(const TSimDevice& config, std::string outputDir,
                                 uint64_t loadedAtMs)
    : config_(config),
      layout_(ResolveLayout(config)),
      store_(std::move(outputDir), config.Serial),
      mode_(config.Mode),
      version_(config.Firmware),
      appValid_(!config.Firmware.empty()) {
  // The image spans the layout from its first sector's start to its last sector's end.
  flash_.resize(layout_.Layout->Bytes());
  // A saved image of exactly this size is used; otherwise the image is filled with FlashFill, or
  // the pattern when FlashFill is not set.
  if (!store_.LoadFlash(flash_)) {
    for (size_t i = 0; i < flash_.size(); ++i) {
      flash_[i] = config_.FlashFill ? *config_.FlashFill : PatternByte(i);
    }
  }
  // A delayed arrival takes precedence: the device starts unplugged, and Plug counts LeaveAfterMs
  // from the arrival. Otherwise the device starts present and plugAt_ is its unplug time.
  if (config_.ArriveAfterMs != 0) {
    state_ = kUnplugged;
    plugAt_ = loadedAtMs + config_.ArriveAfterMs;
    plugArrives_ = true;
  } else if (config_.LeaveAfterMs != 0) {
    plugAt_ = loadedAtMs + config_.LeaveAfterMs;
  }
}

TVirtualTracker::~TVirtualTracker() {
  // Saves writes not yet on disk.
  SaveFlash();
}

void TVirtualTracker::SaveFlash() {
  // Only Erase and Write set the dirty flag, so an untouched image is never rewritten.
  if (!flashDirty_) return;
  store_.SaveFlash(flash_);
  flashDirty_ = false;
}

std::string TVirtualTracker::ReportedVersion() const {
  return appValid_ && !version_.empty() ? version_ : std::string(kUnknownVersion);
}

uint32_t TVirtualTracker::SerialNumber() const {
  uint32_t n = 0;
  const std::string& s = config_.Serial;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // A serial that is not wholly a decimal number fitting 32 bits gives 0; for example "12A" gives
  // 0.
  return ec == std::errc() && ptr == s.data() + s.size() ? n : 0;
}

// ---- presence ----

std::optional<uint64_t> TVirtualTracker::NextEventMs() const {
  // The earliest of the plug event, the leave deadline while leaving, and the return time while
  // away.
  std::optional<uint64_t> next = plugAt_;
  const auto consider = [&next](uint64_t at) { next = next ? std::min(*next, at) : at; };
  if (state_ == kLeaving) consider(leaveDeadline_);
  if (state_ == kAway) consider(returnAt_);
  return next;
}

void TVirtualTracker::Advance(uint64_t nowMs) {
  // Loops because one event can make another due at once; for example, Drop with ReenumerateMs 0
  // sets a return time that has already passed.
  for (;;) {
    // Events in the order they fall due: a restart's return before a later unplugging.
    const bool restart =
        (state_ == kLeaving && nowMs >= leaveDeadline_) || (state_ == kAway && nowMs >= returnAt_);
    // Only meaningful when `restart` is true.
    const uint64_t restartAt = state_ == kLeaving ? leaveDeadline_ : returnAt_;
    // On a tie, the restart runs before the plug event.
    if (restart && (!plugAt_ || restartAt <= *plugAt_)) {
      if (state_ == kLeaving) {
        // The leaving device drops, becoming away or gone; a due return is then handled on the
        // next pass.
        Drop(nowMs);
      } else {
        state_ = kPresent;
        // returnMode_ was set by Leave: bootloader after a start command, application after
        // StartApplication.
        mode_ = returnMode_;
        ++changes_;
      }
    } else if (plugAt_ && nowMs >= *plugAt_) {
      // Passes the scheduled time, not nowMs, so follow-on times count from when the event fell
      // due.
      Plug(*plugAt_);
    } else {
      return;
    }
  }
}

void TVirtualTracker::Plug(uint64_t atMs) {
  const TSimDevice& c = config_;
  // plugArrives_ tells whether the pending plug event is an arrival or an unplugging.
  if (plugArrives_) {
    // An arrival only brings back an unplugged device; a gone device stays gone.
    if (state_ == kUnplugged) {
      state_ = kPresent;
      mode_ = c.Mode;  // powered up afresh
      ++changes_;
    }
    plugAt_.reset();
    // LeaveAfterMs counts from load, so only the gap after arrival is added: arriving at 100 with
    // LeaveAfterMs 300 unplugs 200 ms later.
    if (c.LeaveAfterMs != 0) plugAt_ = atMs + (c.LeaveAfterMs - c.ArriveAfterMs);
    plugArrives_ = false;
    return;
  }
  // Only a device on the bus loses its buffers and handles and saves its image.
  if (state_ == kPresent || state_ == kLeaving) {
    in_.clear();
    out_.clear();
    outOffset_ = 0;
    ++generation_;  // its handles die
    ++changes_;
    SaveFlash();
  }
  // A device that left for good stays gone; later arrivals also skip it.
  if (state_ != kGone) state_ = kUnplugged;
  plugAt_.reset();
  // With ReplugAfterMs 0 no arrival is scheduled and the device stays unplugged.
  if (c.ReplugAfterMs != 0) plugAt_ = atMs + c.ReplugAfterMs;
  plugArrives_ = true;
}

// Leaves the bus once the reply already queued has gone out (or nobody read it in time).
void TVirtualTracker::Leave(uint64_t nowMs, TSimMode returnMode, bool forGood) {
  returnMode_ = returnMode;
  leaveForGood_ = forGood;
  // With nothing queued there is nothing to wait for, so the device drops now.
  if (out_.empty()) {
    Drop(nowMs);
    return;
  }
  state_ = kLeaving;
  // Counts from the later of now and the last reply's due time, so a delayed reply still has
  // kLeaveGraceMs to be read. Take and TakeReplies drop earlier once the queue empties.
  leaveDeadline_ = std::max(nowMs, lastDueMs_) + kLeaveGraceMs;
}

void TVirtualTracker::Drop(uint64_t nowMs) {
  // An away device comes back through Advance at returnAt_. NextEventMs ignores returnAt_ for a
  // gone device.
  state_ = leaveForGood_ ? kGone : kAway;
  returnAt_ = nowMs + config_.ReenumerateMs;
  in_.clear();
  out_.clear();
  outOffset_ = 0;
  ++generation_;
  ++changes_;
  SaveFlash();
}

void TVirtualTracker::ResetLink(uint64_t nowMs) {
  in_.clear();
  out_.clear();
  outOffset_ = 0;
  // With its pending reply discarded, a leaving device has nothing left to send and drops at once.
  if (state_ == kLeaving) Drop(nowMs);
}

// ---- replies ----

bool TVirtualTracker::FaultHits(int key) {
  const TSimFaults& f = config_.Faults;
  // An empty Only list makes every key eligible.
  if (!f.Only.empty() && std::find(f.Only.begin(), f.Only.end(), key) == f.Only.end()) {
    return false;
  }
  // Times 0 means no limit. The count is shared by all keys: with Times 2, only the first two
  // eligible requests are faulted.
  if (f.Times != 0 && faultUses_ >= f.Times) return false;
  ++faultUses_;
  return true;
}

void TVirtualTracker::Queue(std::vector<uint8_t> bytes, uint64_t nowMs, uint32_t extraMs,
                            bool faulted, uint8_t envelopeCommand) {
  const TSimFaults& f = config_.Faults;
  // A reply is never due before the previous one, so the queue stays in due order. Example: now
  // 100 plus extra 50 gives 150; a later reply at now 110 with extra 0 is also due at 150.
  uint64_t due = std::max(nowMs + extraMs + (faulted ? f.DelayMs : 0), lastDueMs_);
  TSimReply reply{due, std::move(bytes), envelopeCommand, faulted ? f.CorruptByte : -1};
  if (reply.CorruptAt >= 0 && !reply.Bytes.empty()) {
    // The corrupt index wraps to the reply's size: 20 on a 14-byte frame corrupts byte 6.
    reply.CorruptAt =
        static_cast<int32_t>(static_cast<size_t>(reply.CorruptAt) % reply.Bytes.size());
  }
  // The first half goes out at `due` and the rest SplitMs later. The corrupt byte follows its
  // half: in a 15-byte reply the half is 7, so byte 10 becomes byte 3 of the rest.
  if (faulted && f.SplitMs != 0 && reply.Bytes.size() >= 2) {
    const size_t half = reply.Bytes.size() / 2;
    TSimReply rest{due + f.SplitMs,
                   {reply.Bytes.begin() + static_cast<ptrdiff_t>(half), reply.Bytes.end()},
                   envelopeCommand,
                   -1};
    reply.Bytes.resize(half);
    if (reply.CorruptAt >= static_cast<int32_t>(half)) {
      rest.CorruptAt = reply.CorruptAt - static_cast<int32_t>(half);
      reply.CorruptAt = -1;
    }
    out_.push_back(std::move(reply));
    // The later half's time becomes the floor for the next reply.
    due = rest.DueMs;
    out_.push_back(std::move(rest));
  } else {
    out_.push_back(std::move(reply));
  }
  lastDueMs_ = due;
}

size_t TVirtualTracker::Available(uint64_t nowMs) const {
  // While babbling, a present device always offers a fixed backlog, whatever is queued.
  if (StreamsGarbage()) return Present() ? kGarbageBacklog : 0;
  size_t n = 0;
  for (size_t i = 0; i < out_.size() && out_[i].DueMs <= nowMs; ++i) {
    // The front reply may be partly read already. Counting stops at the first reply not yet due,
    // since due times never go down along the queue.
    n += out_[i].Bytes.size() - (i == 0 ? outOffset_ : 0);
  }
  return n;
}

size_t TVirtualTracker::Take(uint8_t* buffer, size_t capacity, uint64_t nowMs) {
  if (StreamsGarbage()) {
    const size_t n = Present() ? std::min(capacity, kGarbageBacklog) : 0;
    FillGarbage(buffer, n);
    return n;
  }
  size_t n = 0;
  while (n < capacity && !out_.empty() && out_.front().DueMs <= nowMs) {
    TSimReply& front = out_.front();
    const size_t count = std::min(capacity - n, front.Bytes.size() - outOffset_);
    std::memcpy(buffer + n, front.Bytes.data() + outOffset_, count);
    // Corruption flips every bit of one copied byte, and only when its index falls within the
    // chunk copied now; the queued bytes stay unchanged.
    if (front.CorruptAt >= 0 && static_cast<size_t>(front.CorruptAt) >= outOffset_ &&
        static_cast<size_t>(front.CorruptAt) < outOffset_ + count) {
      buffer[n + static_cast<size_t>(front.CorruptAt) - outOffset_] ^= 0xFF;
    }
    n += count;
    outOffset_ += count;
    if (outOffset_ == front.Bytes.size()) {
      out_.pop_front();
      outOffset_ = 0;
    }
  }
  // A leaving device drops as soon as its last queued byte has been read.
  if (state_ == kLeaving && out_.empty()) Drop(nowMs);
  return n;
}

std::vector<TSimReply> TVirtualTracker::TakeReplies(uint64_t nowMs) {
  std::vector<TSimReply> due;
  while (!out_.empty() && out_.front().DueMs <= nowMs) {
    TSimReply reply = std::move(out_.front());
    out_.pop_front();
    // A partly read front reply is trimmed to its unread bytes, and its corrupt index is shifted
    // by the same amount.
    if (outOffset_ != 0) {
      reply.Bytes.erase(reply.Bytes.begin(),
                        reply.Bytes.begin() + static_cast<ptrdiff_t>(outOffset_));
      reply.CorruptAt -= static_cast<int32_t>(outOffset_);
      outOffset_ = 0;
    }
    due.push_back(std::move(reply));
  }
  if (state_ == kLeaving && out_.empty()) Drop(nowMs);
  return due;
}

std::optional<uint64_t> TVirtualTracker::NextDueAfter(uint64_t nowMs) const {
  for (const auto& reply : out_) {
    // Due times never decrease along the queue, so the first one after nowMs is the next.
    if (reply.DueMs > nowMs) return reply.DueMs;
  }
  return std::nullopt;
}

void TVirtualTracker::FillGarbage(uint8_t* buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Three shift-and-xor steps advance noise_; each output byte is noise_ shifted right by 24 and
    // cut to 8 bits.
    noise_ ^= noise_ << 13;
    noise_ ^= noise_ >> 7;
    noise_ ^= noise_ << 17;
    buffer[i] = static_cast<uint8_t>(noise_ >> 24);
  }
}

void TVirtualTracker::Log(TTranscriptEntry& entry, uint64_t nowMs) {
  entry.TimeMs = nowMs;
  // The mode is taken at logging time, which is why HandleText logs before switching modes.
  entry.Mode = mode_ == smApplication ? "app" : "boot";
  store_.Append(entry);
}

// ---- input ----

void TVirtualTracker::Receive(const uint8_t* data, size_t count, uint64_t nowMs) {
  // A resetting, absent or babbling device takes nothing in.
  if (state_ != kPresent || StreamsGarbage() || count == 0) return;
  // A partial request left longer than kStaleInputMs is discarded before the new bytes are added.
  if (!in_.empty() && nowMs - lastInMs_ > kStaleInputMs) in_.clear();
  lastInMs_ = nowMs;
  // Beyond the largest request nothing useful can be pending; keep memory bounded.
  const size_t room = 2 * kMaxRequestFrame;
  // If the new bytes would pass the cap, older input is dropped. A chunk larger than the cap keeps
  // only its last `room` bytes.
  if (in_.size() + count > room) {
    in_.clear();
    if (count > room) {
      data += count - room;
      count = room;
    }
  }
  in_.insert(in_.end(), data, data + count);
  if (mode_ == smApplication) {
    ReceiveText(nowMs);
  } else {
    ReceiveFrames(nowMs);
  }
}

void TVirtualTracker::ReceiveText(uint64_t nowMs) {
  uint32_t ignored = 0;
  // Stops as soon as a command changes the state or the mode; the rest of the input is then left
  // for frame parsing.
  while (!in_.empty() && state_ == kPresent && mode_ == smApplication) {
    bool partial = false;
    bool handled = false;
    for (std::string_view command : kTextCommands) {
      // Comparing min(buffered, command) bytes lets a short buffer such as "FL_READ" count as a
      // partial match and wait for more.
      const size_t n = std::min(in_.size(), command.size());
      if (!MatchesPrefix(command, in_, n)) continue;
      if (n < command.size()) {
        partial = true;
        continue;
      }
      const std::string text(in_.begin(), in_.begin() + static_cast<ptrdiff_t>(command.size()));
      in_.erase(in_.begin(), in_.begin() + static_cast<ptrdiff_t>(command.size()));
      HandleText(text, nowMs);
      handled = true;
      break;
    }
    if (handled) continue;
    if (partial) break;
    // One unmatched byte is dropped at a time, so a command that follows noise is still found.
    in_.erase(in_.begin());  // a command frame or noise: the application does not answer
    ++ignored;
  }
  // All bytes ignored in one call go into a single entry.
  if (ignored != 0) {
    TTranscriptEntry entry;
    entry.Ignored = ignored;
    Log(entry, nowMs);
  }
  // After a switch to the bootloader, what follows is frames.
  if (state_ == kPresent && mode_ == smBootloader && !in_.empty()) ReceiveFrames(nowMs);
}

void TVirtualTracker::HandleText(const std::string& text, uint64_t nowMs) {
  TTranscriptEntry entry;
  entry.Text = text;
  // A silent fault logs the request with no reply and no mode change.
  const bool faulted = FaultHits(kFaultText);
  if (faulted && config_.Faults.Silent) {
    Log(entry, nowMs);
    return;
  }
  std::optional<std::string> reply;
  bool start = false;
  const bool nrf = text == "START_NRF_BOOT_LOADER";
  if (text == "FL_READ_VERSION$") {
    reply = ReportedVersion() + std::string(kLineEnd);
  } else if (nrf || text == "START_BOOT_LOADER=0" || text == "START_BOOT_LOADER=1") {
    reply = config_.StartReply;
    // Only a reply starting with "STARTED" switches; any other configured reply leaves the device
    // in application mode.
    start = reply && reply->compare(0, kStarted.size(), kStarted) == 0;
    // StartReplyLost removes the reply but still starts the bootloader.
    if (config_.Faults.StartReplyLost) reply.reset();
  } else {
    // Only START_BOOT_LOADER= followed by another character reaches this branch.
    reply = std::string(kStartError);  // START_BOOT_LOADER= with a digit other than 0 or 1
  }
  entry.ReplyText = reply;
  Log(entry, nowMs);
  if (reply) Queue({reply->begin(), reply->end()}, nowMs, 0, faulted);
  // StaysAfterStart keeps the device in application mode after a successful start.
  if (!start || config_.Faults.StaysAfterStart) return;
  if (nrf) {
    // The radio module's bootloader takes over on the same link: the loader probes it at once.
    mode_ = smBootloader;
  } else {
    // Waits for the reply to go out, drops, and comes back in bootloader mode after ReenumerateMs.
    Leave(nowMs, smBootloader, false);
  }
}

void TVirtualTracker::ReceiveEnvelope(uint8_t command, uint64_t nowMs) {
  if (state_ != kPresent || StreamsGarbage()) return;
  TTranscriptEntry entry;
  entry.Envelope = command;
  const bool faulted = FaultHits(kFaultEnvelope);
  // The fault is drawn before logging, so even a silent envelope is logged.
  Log(entry, nowMs);
  if (faulted && config_.Faults.Silent) return;
  if (command == kEnvReadSerial) {
    std::vector<uint8_t> serial(4);
    PutU32(serial.data(), SerialNumber());
    Queue(std::move(serial), nowMs, 0, faulted, 0x0A);
  } else if (command == kEnvStartBootloader) {
    Queue({}, nowMs, 0, faulted, kEnvStartBootloader);
    // In bootloader mode the start command is only acknowledged.
    if (mode_ == smApplication) Leave(nowMs, smBootloader, false);
  }
}

void TVirtualTracker::RefuseFrame(const char* why, uint64_t nowMs) {
  TTranscriptEntry entry;
  entry.Bad = why;
  // Fields are read only as far as the buffer holds: with 5 bytes, Length is set but Command stays
  // -1.
  if (in_.size() >= 2) entry.Length = GetU16(in_.data());
  if (in_.size() >= 6) entry.Command = GetU16(in_.data() + 4);
  if (in_.size() >= 8) entry.Sector = GetU16(in_.data() + 6);
  if (in_.size() >= 12) entry.Address = GetU32(in_.data() + 8);
  in_.clear();  // no way to find the next frame boundary: start afresh
  // The fault key is the frame code, or -1 when too few bytes arrived.
  const bool faulted = FaultHits(entry.Command);
  if (!(faulted && config_.Faults.Silent)) {
    // The refusal echoes whatever sector and address could be read.
    entry.Reply = kRefuseBadFrame;
    Queue(MakeFrame(kRefuseBadFrame, static_cast<uint16_t>(entry.Sector), entry.Address), nowMs, 0,
          faulted);
  }
  Log(entry, nowMs);
}

void TVirtualTracker::ReceiveFrames(uint64_t nowMs) {
  while (in_.size() >= 2 && state_ == kPresent) {
    const uint16_t length = GetU16(in_.data());
    // The length is checked as soon as two bytes arrive, so a bad length is refused without
    // waiting for more bytes.
    if (length < kFrameHeaderSize || length > kMaxRequestFrame) {
      RefuseFrame("length", nowMs);
      return;
    }
    // The header size is checked once four bytes are in.
    if (in_.size() >= 4 && GetU16(in_.data() + 2) != kFrameHeaderSize) {
      RefuseFrame("headerSize", nowMs);
      return;
    }
    // Waits for the rest of the frame.
    if (in_.size() < length) return;
    std::vector<uint8_t> frame(in_.begin(), in_.begin() + length);
    const uint16_t checksum = GetU16(frame.data() + 12);
    // The checksum is summed on a copy with its field zeroed, as MakeFrame builds it; in_ stays as
    // it was until the frame passes.
    PutU16(frame.data() + 12, 0);
    if (FrameSum(frame.data(), frame.size()) != checksum) {
      RefuseFrame("checksum", nowMs);
      return;
    }
    // Consumed only after every check passes; the loop then takes back-to-back frames from one
    // Receive.
    in_.erase(in_.begin(), in_.begin() + length);
    HandleFrame(frame.data(), frame.size(), nowMs);
  }
}

void TVirtualTracker::HandleFrame(const uint8_t* frame, size_t length, uint64_t nowMs) {
  const TFrameFields h = ReadFrameFields(frame);
  const uint8_t* payload = frame + kFrameHeaderSize;
  // Cannot underflow: the length was checked against kFrameHeaderSize above.
  const size_t payloadSize = length - kFrameHeaderSize;
  TTranscriptEntry entry;
  entry.Command = h.Code;
  entry.Sector = h.Sector;
  entry.Address = h.Address;
  entry.Length = h.Length;
  const bool faulted = FaultHits(h.Code);
  const TSimFaults& f = config_.Faults;
  if (faulted && f.Silent) {
    Log(entry, nowMs);
    return;
  }
  const bool isErase = h.Code == cmdEraseSector || h.Code == cmdEraseSectorAlt;
  const bool isWrite = h.Code == cmdWritePart || h.Code == cmdWritePartAlt;
  TOutcome out;
  bool startApplication = false;
  // A faulted erase or write reply code replaces the real outcome, and the flash is left
  // untouched.
  if (isErase && faulted && f.EraseReply) {
    out.Code = *f.EraseReply;
  } else if (isWrite && faulted && f.WriteReply) {
    out.Code = *f.WriteReply;
  } else if (isErase) {
    out = Erase(h.Code, h.Sector, h.Address);
  } else if (isWrite) {
    out = Write(h.Code, h.Sector, h.Address, payload, payloadSize);
  } else {
    switch (h.Code) {
      case cmdReadFirmwareVersion:
        out.Payload = TextPayload(ReportedVersion());
        break;
      case cmdReadBootloaderVersion:
        out.Payload = TextPayload(config_.Bootloader);
        break;
      case cmdReadProcessorId:
        out.Payload.resize(4);
        PutU32(out.Payload.data(), config_.ProcessorId);
        break;
      case cmdFinishUpdate:
        // The version comes from the last compatibility check when one was made, else from
        // AfterUpdate, else it stays unchanged.
        if (pendingVersion_) {
          version_ = *pendingVersion_;
        } else if (!config_.AfterUpdate.empty()) {
          version_ = config_.AfterUpdate;
        }
        appValid_ = true;
        pendingVersion_.reset();
        SaveFlash();
        break;
      case cmdAbortUpdate:
        pendingVersion_.reset();
        SaveFlash();
        break;
      case cmdStartApplication:
        if (appValid_) {
          startApplication = true;
        } else {
          out.Code = kRefuseCommand;
        }
        break;
      case cmdCheckCompatibility: {
        const auto* text = reinterpret_cast<const char*>(payload);
        // The text ends at the first zero byte or at the payload end, whichever comes first.
        entry.Text.assign(text, strnlen(text, payloadSize));
        pendingVersion_ = entry.Text;
        // The version is kept as pending whatever code the config answers with.
        out.Code = config_.Compat;
        break;
      }
      case cmdCheckSdCompatibility:
        // The SD check needs exactly a 4-byte payload; any other size is refused as a bad frame.
        if (payloadSize == 4) {
          entry.SdId = GetU32(payload);
          out.Code = config_.SdCompat;
        } else {
          out.Code = kRefuseBadFrame;
        }
        break;
      default:
        out.Code = kRefuseCommand;
        break;
    }
  }
  uint16_t sector = h.Sector;
  uint32_t address = h.Address;
  // These faults only change the sector and address echoed in a faulted erase or write reply; the
  // flash work has already been done as asked.
  if ((isErase || isWrite) && faulted) {
    if (f.WrongSector) ++sector;
    if (f.WrongAddress) ++address;
  }
  entry.Reply = out.Code;
  Log(entry, nowMs);
  // Queued before Leave, so Leave finds the reply in out_ and waits for it.
  Queue(MakeFrame(out.Code, sector, address, out.Payload), nowMs, out.ExtraMs, faulted);
  if (startApplication) {
    Leave(nowMs, smApplication, false);
  } else if (isWrite && f.UnplugAfterParts != 0 && partsAccepted_ == f.UnplugAfterParts) {
    Leave(nowMs, mode_, true);
  }
}

// ---- flash ----

bool TVirtualTracker::Protected(int sector) const {
  const auto& p = config_.ProtectedSectors;
  return std::find(p.begin(), p.end(), sector) != p.end();
}

std::optional<uint16_t> TVirtualTracker::CheckFlashAccess(uint16_t code, bool isWrite,
                                                          uint16_t sector) const {
  // A locked device refuses before any other check.
  if (config_.Locked) return rcLocked;
  const bool alt = UsesAltCodes(config_);
  const uint16_t expected =
      isWrite ? (alt ? cmdWritePartAlt : cmdWritePart) : (alt ? cmdEraseSectorAlt : cmdEraseSector);
  // Only the code pair this processor takes is accepted; for example, an alt-code processor sent
  // the plain erase code gets kRefuseCodePair.
  if (code != expected) return kRefuseCodePair;
  // Sectors below the first usable one hold the bootloader: never touched.
  if (sector < layout_.FirstSector || sector > layout_.LastSector) return kRefusePlace;
  return std::nullopt;
}

TVirtualTracker::TOutcome TVirtualTracker::Erase(uint16_t code, uint16_t sector, uint32_t address) {
  TOutcome out;
  if (auto refusal = CheckFlashAccess(code, false, sector)) {
    out.Code = *refusal;
    return out;
  }
  // Relies on the range check in CheckFlashAccess to keep `sector` inside the layout.
  const TSimSector& s = layout_.Layout->Sectors[sector];
  // An erase must name the sector's exact start address.
  if (address != s.Start) {
    out.Code = kRefusePlace;
  } else if (Protected(sector)) {
    out.Code = rcProtected;
  } else {
    // The offset is the sector start minus the image base: in layout C, sector 16 starts at
    // 0x08008000, which is offset 0x8000.
    std::fill_n(flash_.begin() + (s.Start - FlashBase()), s.Size, uint8_t{0xFF});
    // Any erase invalidates the application until FinishUpdate.
    appValid_ = false;
    flashDirty_ = true;
    out.ExtraMs = config_.EraseMs;
  }
  return out;
}

TVirtualTracker::TOutcome TVirtualTracker::Write(uint16_t code, uint16_t sector, uint32_t address,
                                                 const uint8_t* data, size_t size) {
  TOutcome out;
  if (auto refusal = CheckFlashAccess(code, true, sector)) {
    out.Code = *refusal;
    return out;
  }
  const TSimSector& s = layout_.Layout->Sectors[sector];
  // A write must lie wholly within one sector; the sum is taken in 64 bits. With a sector from
  // 0x1000 to 0x2000, 0x200 bytes at 0x1F00 end at 0x2100 and are refused.
  if (size == 0 || address < s.Start || uint64_t{address} + size > s.End()) {
    out.Code = kRefusePlace;
    return out;
  }
  // A protected sector refuses with rcProtected, but the part still counts toward partsAccepted_.
  if (Protected(sector)) {
    out.Code = rcProtected;
    ++partsAccepted_;
    return out;
  }
  auto target = flash_.begin() + (address - FlashBase());
  // Any byte in the target that is not 0xFF refuses the whole write.
  if (!std::all_of(target, target + static_cast<ptrdiff_t>(size),
                   [](uint8_t b) { return b == 0xFF; })) {
    out.Code = kRefuseNotErased;
    return out;
  }
  std::copy_n(data, size, target);
  appValid_ = false;
  flashDirty_ = true;
  ++partsAccepted_;
  out.ExtraMs = config_.WriteMs;
  return out;
}

}  // namespace vlfw::sim
