/*
 * Describes a container field by field for display without rejecting it: size word and flags,
 * stored and computed checksum, version and date texts, address pair, and header and data sizes.
 * Reading stops at the first field that does not fit and records it in CutShortAt, leaving the
 * later fields as the view was constructed.
 */
#include "firmware/inspect.h"

#include "firmware/image.h"

namespace vlfw {
namespace {

// No bounds check; each call reads bytes that `take` has just accepted.
uint32_t ReadLe(std::span<const uint8_t> bytes, size_t pos, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value |= uint32_t{bytes[pos + i]} << (8 * i);
  return value;
}

}  // namespace

TContainerView InspectContainer(std::span<const uint8_t> bytes) {
  TContainerView view;
  view.FileSize = bytes.size();
  view.ChecksumRange = bytes.size() & 0xFFFF;
  view.ComputedChecksum = ContainerChecksum(bytes.data(), bytes.size());

  size_t pos = 0;
  // Takes `count` bytes at pos, or records `field` as where the container is cut short.
  const auto take = [&](size_t count, TContainerField field) -> bool {
    // pos never exceeds the size, so the subtraction cannot wrap.
    if (count > bytes.size() - pos) {
      view.CutShortAt = field;
      return false;
    }
    pos += count;
    return true;
  };
  const auto text = [&](TContainerField lengthField, TContainerField textField,
                        std::optional<std::string>& out) -> bool {
    if (!take(2, lengthField)) return false;
    const size_t length = ReadLe(bytes, pos - 2, 2);
    // A length running past the end marks the text field, not the length field, as cut short.
    if (!take(length, textField)) return false;
    out.emplace(reinterpret_cast<const char*>(bytes.data() + pos - length), length);
    return true;
  };

  if (!take(4, cfSizeWord)) return view;
  view.SizeWord = ReadLe(bytes, 0, 4);
  view.TotalSize = *view.SizeWord & kContainerSizeMask;
  view.HasAddressPair = (*view.SizeWord & kHasAddressPair) != 0;
  view.HasDate = (*view.SizeWord & kHasDate) != 0;
  if (!take(2, cfChecksum)) return view;
  view.StoredChecksum = static_cast<uint16_t>(ReadLe(bytes, 4, 2));
  if (!text(cfVersionLength, cfVersionText, view.VersionText)) {
    return view;
  }
  if (view.HasDate && !text(cfDateLength, cfDateText, view.DateText)) {
    return view;
  }
  if (view.HasAddressPair) {
    if (!take(8, cfAddressPair)) return view;
    view.StartAddress = ReadLe(bytes, pos - 8, 4);
    view.SdId = ReadLe(bytes, pos - 4, 4);
  }
  // Reached only when the whole header fits; a 5-byte file stops earlier, at cfChecksum.
  view.HeaderSize = pos;
  view.DataSize = bytes.size() - pos;
  return view;
}

}  // namespace vlfw
