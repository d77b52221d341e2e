#include "protocol/com_requests.h"

#include <array>

#include "protocol/bytes.h"
#include "protocol/envelope.h"

namespace vlfw {
namespace {

constexpr uint8_t kSerialRequestPayload = 0x0A;
constexpr size_t kSerialReplySize = 18;
constexpr size_t kStartReplyMin = 14;

using TEnvelopeBuffer = std::array<uint8_t, kEnvelopeMax>;

// Open, drain, send `request` raw, read one raw reply, close. Returns the reply's size, 0 when the
// link did not open, the write was incomplete or nothing valid came.
size_t Exchange(IComRawLink& link, const TEnvelope& request, TEnvelopeBuffer& reply) {
  if (!link.Open()) return 0;
  link.Drain(0);
  uint32_t written = 0;
  const auto length = static_cast<uint32_t>(request.Length);
  uint32_t count = 0;
  if (link.WriteRaw(request.Bytes.data(), length, written) && written == length) {
    count = link.ReadRaw(reply.data(), static_cast<uint32_t>(reply.size()), kComRequestTimeoutMs);
  }
  link.Close();
  if (count > reply.size() || !CheckEnvelope(reply.data(), count)) return 0;
  return count;
}

bool StatusBytesClear(const TEnvelopeBuffer& reply) {
  return GetU32(reply.data() + 8) == 0;
}

}  // namespace

int32_t ReadSerialNumber(IComRawLink& link) {
  const auto request = WrapEnvelope(kEnvReadSerial, &kSerialRequestPayload, 1);
  TEnvelopeBuffer reply{};
  const size_t count = Exchange(link, *request, reply);
  // A valid envelope's length field equals its size, so "bytes 5 and 6 are 18, 0" fixes the size.
  if (count < kSerialReplySize || GetU16(reply.data() + 5) != kSerialReplySize ||
      reply[7] != kSerialRequestPayload || !StatusBytesClear(reply)) {
    return 0;
  }
  return static_cast<int32_t>(GetU32(reply.data() + kReplyPayloadOffset));
}

bool StartBootloader(IComRawLink& link) {
  const auto request = WrapEnvelope(kEnvStartBootloader, nullptr, 0);
  TEnvelopeBuffer reply{};
  const size_t count = Exchange(link, *request, reply);
  return count >= kStartReplyMin && StatusBytesClear(reply);
}

}  // namespace vlfw
