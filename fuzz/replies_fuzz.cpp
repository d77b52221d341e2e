// The bootloader requests over a scripted channel: every test a reply goes through, with replies
// of any length, channels that fail sends or claim more bytes than they delivered.
//
// Input: one byte choosing the request (low nibble, modulo 10) and its flags (bit 4: VLBT, bit 5:
// the alternative erase/write codes), one byte whose bit i fails the i-th send, a sector byte, a
// 32-bit address (also the SD id), for requests 4 and 8 a 16-bit length and that payload, then
// the replies. Each reply is a control byte (bit 0: claim `length` whatever was
// delivered), a 16-bit length and up to that many bytes. A read past the script is silence.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "protocol/commands.h"

namespace {

using vlfw::fuzz::TFuzzInput;

class TScriptedChannel : public vlfw::IChannel {
 public:
  TScriptedChannel(TFuzzInput& script, uint8_t sendFailures)
      : script_(script), sendFailures_(sendFailures) {}

  bool Open() override { return true; }
  void Close() override {}
  void Drain(uint32_t) override {}  // the script is what comes; nothing is left over
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    written = count;
    return Send(data, count);
  }
  bool Send(const uint8_t* data, uint32_t count) override {
    // Every request is a whole frame whose length field says its size.
    VLFW_FUZZ_CHECK(count >= vlfw::kFrameHeaderSize);
    const vlfw::TFrameHeader header = vlfw::ReadHeader(data);
    VLFW_FUZZ_CHECK(header.Length == count && header.HeaderSize == vlfw::kFrameHeaderSize);
    const bool fails = sends_ < 8 && ((sendFailures_ >> sends_) & 1) != 0;
    ++sends_;
    return !fails;
  }
  uint32_t Read(uint8_t* buffer, uint32_t capacity, uint32_t) override {
    VLFW_FUZZ_CHECK(capacity > 0);
    // The whole capacity must be the caller's, and zeroed.
    for (uint32_t i = 0; i < capacity; ++i) VLFW_FUZZ_CHECK(buffer[i] == 0);
    if (script_.Remaining() == 0) return 0;
    const uint8_t control = script_.Byte();
    const uint16_t length = script_.U16();
    const std::string_view bytes = script_.Bytes(length);
    const auto count = static_cast<uint32_t>(std::min<size_t>(bytes.size(), capacity));
    if (count > 0) std::memcpy(buffer, bytes.data(), count);
    return (control & 1) != 0 ? length : count;
  }

 private:
  TFuzzInput& script_;
  uint8_t sendFailures_;
  int sends_ = 0;
};

void CheckSectorReply(const vlfw::TSectorReply& r) {
  VLFW_FUZZ_CHECK(r.Attempts >= 0 && r.Attempts <= vlfw::kSectorAttempts);
  VLFW_FUZZ_CHECK(!r.Protected || r.Done);
  if (r.Done) {
    VLFW_FUZZ_CHECK(r.ResponseCode == vlfw::rcAccepted || r.ResponseCode == vlfw::rcProtected);
    VLFW_FUZZ_CHECK(r.Protected == (r.ResponseCode == vlfw::rcProtected));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzInput in(data, size);
  const uint8_t choice = in.Byte();
  const uint8_t sendFailures = in.Byte();
  const bool isVlbt = (choice & 0x10) != 0;
  const bool altCodes = (choice & 0x20) != 0;
  const int request = (choice & 0x0F) % 10;
  const auto sector = static_cast<uint16_t>(in.Byte());
  const uint32_t address = in.U32();
  std::string_view payload;
  if (request == 4 || request == 8) payload = in.Bytes(in.U16() % 1100);
  TScriptedChannel channel(in, sendFailures);

  switch (request) {
    case 0:
    case 1: {
      vlfw::TFirmwareVersion version;
      const bool ok = request == 0 ? vlfw::ReadFirmwareVersion(channel, isVlbt, version)
                                   : vlfw::ReadBootloaderVersion(channel, isVlbt, version);
      if (ok) (void)version.VersionText();
      break;
    }
    case 2: {
      const vlfw::TProcessorIdReply reply = vlfw::ReadProcessorId(channel, isVlbt);
      VLFW_FUZZ_CHECK(reply.Status >= vlfw::pisNotSent && reply.Status <= vlfw::pisAccepted);
      if (reply.Status != vlfw::pisAccepted) VLFW_FUZZ_CHECK(reply.ProcessorId == 0);
      break;
    }
    case 3:
      CheckSectorReply(vlfw::EraseSector(
          channel, altCodes ? vlfw::cmdEraseSectorAlt : vlfw::cmdEraseSector, sector, address));
      break;
    case 4: {
      std::vector<uint8_t> frame;
      const std::span part(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
      CheckSectorReply(vlfw::WritePart(channel,
                                       altCodes ? vlfw::cmdWritePartAlt : vlfw::cmdWritePart,
                                       sector, address, part, frame));
      break;
    }
    case 5:
      (void)vlfw::FinishUpdate(channel);
      break;
    case 6:
      (void)vlfw::AbortUpdate(channel);
      break;
    case 7:
      (void)vlfw::StartApplication(channel);
      break;
    case 8:
    case 9: {
      const vlfw::TVerdict verdict = request == 8
                                         ? vlfw::CheckCompatibility(channel, payload)
                                         : vlfw::CheckSdCompatibility(channel, address, isVlbt);
      if (verdict.Compatible()) VLFW_FUZZ_CHECK(verdict.Code == vlfw::rcAccepted);
      if (verdict.Status != vlfw::vsAnswered) VLFW_FUZZ_CHECK(verdict.Code == 0);
      break;
    }
  }
  return 0;
}
