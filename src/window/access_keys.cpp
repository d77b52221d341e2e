/*
 * Builds a control's caption with an access-key '&' before the first place its mark word appears,
 * and strips such marks to get the text a caption shows.
 */
#include "window/access_keys.h"

namespace vlfw::layout {
namespace {

template <typename Char>
std::basic_string<Char> Shown(std::basic_string_view<Char> caption) {
  std::basic_string<Char> shown;
  shown.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    // A trailing '&' is kept as it is; "&&" yields its second '&'.
    if (caption[i] == Char('&') && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

}  // namespace

std::string Caption(TControl control, int language) {
  const int message = kMainForm[control].Caption;
  if (message < 0) return {};
  const std::string_view text = GetText(language, message);
  std::string_view mark;
  for (const TAccessKey& key : kAccessKeys) {
    if (key.Control == control) mark = key.Mark.In(language);
  }
  // Only the mark's first occurrence gets the '&'; a mark missing from the text gives no key.
  const size_t at = mark.empty() ? std::string_view::npos : text.find(mark);
  // A label shows its text as it is; a button's or a group's '&' marks a key.
  const bool prefixes = kMainForm[control].Kind != ckLabel;
  std::string caption;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == at) caption += '&';
    if (prefixes && text[i] == '&') caption += '&';
    caption += text[i];
  }
  return caption;
}

std::string ShownText(std::string_view caption) {
  return Shown(caption);
}

std::wstring ShownText(std::wstring_view caption) {
  return Shown(caption);
}

}  // namespace vlfw::layout
