#pragma once
#include <fmt/printf.h>

#include <atomic>
#include <string>

#include "lang/messages.h"

namespace vlfw {

// 0 = Russian, 1 = English. Written on the main thread before the first worker starts.
extern std::atomic<int> CurrentLanguage;

inline constexpr int kMessageCount = 92;

// The catalogue text of message `number` in `language` (UTF-8). Never empty; out-of-range
// languages and numbers give the fall-back texts.
const char* GetText(int language, int number);

// Message `message` in CurrentLanguage.
inline std::string Msg(TMessage message) {
  return GetText(CurrentLanguage.load(), message);
}

// Message `message` in CurrentLanguage, formatted printf-style ("% 6d", "%7d", "%08X", "%s").
template <typename... Args>
std::string MsgF(TMessage message, const Args&... args) {
  return fmt::sprintf(GetText(CurrentLanguage.load(), message), args...);
}

}  // namespace vlfw
