// The COM envelope: the check on the bytes as they are, wrapping them as a payload and checking
// the result, and the two envelope-only requests answered with them. The first byte sets how the
// link behaves; the rest is the reply.
#include <cstring>

#include "fuzz_input.h"
#include "protocol/bytes.h"
#include "protocol/com_requests.h"
#include "protocol/envelope.h"

namespace {

class TScriptedLink : public vlfw::IComRawLink {
 public:
  TScriptedLink(uint8_t mode, std::string_view reply) : mode_(mode), reply_(reply) {}
  bool Open() override {
    VLFW_FUZZ_CHECK(!open_);
    open_ = (mode_ & 1) == 0;
    return open_;
  }
  void Close() override { open_ = false; }
  bool WriteRaw(const uint8_t* data, uint32_t count, uint32_t& written) override {
    VLFW_FUZZ_CHECK(open_);
    VLFW_FUZZ_CHECK(vlfw::CheckEnvelope(data, count).has_value());
    written = (mode_ & 2) != 0 ? count / 2 : count;
    return true;
  }
  uint32_t ReadRaw(uint8_t* buffer, uint32_t capacity, uint32_t) override {
    VLFW_FUZZ_CHECK(open_ && capacity > 0);
    // The whole capacity must be the caller's.
    static_cast<void>(*static_cast<volatile uint8_t*>(buffer + capacity - 1));
    const auto count = static_cast<uint32_t>(std::min<size_t>(reply_.size(), capacity));
    if (count > 0) std::memcpy(buffer, reply_.data(), count);
    // A link that claims more than it was allowed to deliver.
    return (mode_ & 4) != 0 ? count + capacity : count;
  }
  void Drain(uint32_t) override { VLFW_FUZZ_CHECK(open_); }
  bool Closed() const { return !open_; }

 private:
  uint8_t mode_;
  std::string_view reply_;
  bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const auto offset = vlfw::CheckEnvelope(data, size)) {
    VLFW_FUZZ_CHECK(size >= vlfw::kEnvelopeOverhead && data[0] == 0xFE);
    VLFW_FUZZ_CHECK(vlfw::GetU16(data + 5) == size);
  }

  if (size > 0) {
    const auto wrapped = vlfw::WrapEnvelope(data[0], data + 1, size - 1);
    VLFW_FUZZ_CHECK(wrapped.has_value() == (size - 1 <= vlfw::kEnvelopeMaxPayload));
    if (wrapped) {
      VLFW_FUZZ_CHECK(wrapped->Length == size - 1 + vlfw::kEnvelopeOverhead);
      VLFW_FUZZ_CHECK(vlfw::CheckEnvelope(wrapped->Bytes.data(), wrapped->Length).has_value());
      VLFW_FUZZ_CHECK(wrapped->Bytes[7] == data[0]);
      VLFW_FUZZ_CHECK(std::memcmp(wrapped->Bytes.data() + 8, data + 1, size - 1) == 0);
    }
  }

  vlfw::fuzz::TFuzzInput in(data, size);
  const uint8_t mode = in.Byte();
  const std::string_view reply = in.Rest();
  TScriptedLink serialLink(mode, reply);
  const int32_t serial = vlfw::ReadSerialNumber(serialLink);
  VLFW_FUZZ_CHECK(serialLink.Closed());
  if (serial != 0) VLFW_FUZZ_CHECK((mode & 7) == 0);
  TScriptedLink startLink(mode, reply);
  const bool started = vlfw::StartBootloader(startLink);
  VLFW_FUZZ_CHECK(startLink.Closed());
  if (started) VLFW_FUZZ_CHECK((mode & 7) == 0);
  return 0;
}
