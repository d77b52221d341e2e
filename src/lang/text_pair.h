#pragma once
#include <fmt/format.h>

#include <atomic>
#include <string_view>

#include "lang/language.h"

namespace vlfw {

// One text in English and Russian, beside the catalogue: vlfw's own texts and the window's fixed
// texts. Used as the one of the loader's current language, or of a language given (0 Russian,
// 1 English, as CurrentLanguage).
struct TText {
  std::string_view En;
  std::string_view Ru;

  std::string_view In(int language) const { return language == 0 ? Ru : En; }
  std::string_view Get() const { return In(CurrentLanguage.load(std::memory_order_relaxed)); }
  operator std::string_view() const { return Get(); }
  // For fmt::runtime.
  operator fmt::string_view() const {
    const std::string_view text = Get();
    return {text.data(), text.size()};
  }
};

}  // namespace vlfw

template <>
struct fmt::formatter<vlfw::TText> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const vlfw::TText& text, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(text.Get(), ctx);
  }
};
