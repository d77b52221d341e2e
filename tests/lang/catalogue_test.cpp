/*
 * Checks the message catalogue lookup GetText against fixed texts in language 0 (Russian) and 1
 * (English), including its two fallback texts for an unknown language or message number, and
 * checks that every entry below kMessageCount is filled. It also checks that MsgF and Msg read the
 * global CurrentLanguage when called, which LanguageGuard sets for a scope and restores
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lang/language.h"

namespace vlfw {
namespace {

// Sets CurrentLanguage for one scope and puts the saved value back in the destructor, so later
// tests see the language they started with.
class LanguageGuard {
 public:
  explicit LanguageGuard(int language) : saved_(CurrentLanguage.load()) {
    CurrentLanguage = language;
  }
  ~LanguageGuard() { CurrentLanguage = saved_; }

 private:
  int saved_;
};

// One lookup row: language index, message number and the exact text GetText must return.
struct TextCase {
  int language;
  int number;
  std::string_view expected;
};

TEST(GetText, LooksUpAndFallsBack) {
  // Languages 2, 7 and -1 give the language fallback even for a valid message. Numbers
  // kMessageCount, 1000 and -1 give the message fallback.
  const TextCase cases[] = {
      {0, 7, "Прибор подключен"},
      {1, 7, "Device connected"},
      {0, 0, "Драйвер устройств FTDI не установлен."},
      {1, 84, "Select firmware file"},
      {0, 84, "Ручной выбор прошивки"},
      {1, 4, "Device -------\t"},
      {1, 13,
       "If the \"Update firmware\" button does not appear after 10 seconds, reconnect the device"},
      {1, 59, "(% 6d) Erasing sector %d: \u041E\u041A"},
      {0, 59, "(% 6d) Стирание сектора %d: \u041E\u041A"},
      {1, 85, "processor id not read"},
      {0, 85, "идентификатор процессора не прочитан"},
      {1, 86, "written except protected sector(s) %s"},
      {0, 86, "записано, кроме защищенных секторов %s"},
      {1, 87, "Device is in use by another program"},
      {0, 88, "Последовательный порт \"%s\" не удаётся открыть: %s"},
      {1, kMessageCount, "Message is not defined"},
      {0, kMessageCount, "Сообщение не определено"},
      {1, 1000, "Message is not defined"},
      {2, 0, "Language is not defined"},
      {2, kMessageCount, "Language is not defined"},  // the language is checked first
      {7, 7, "Language is not defined"},
      {-1, 7, "Language is not defined"},
      {1, -1, "Message is not defined"},
  };
  for (const TextCase& c : cases) {
    // The language/number pair names the failing row.
    EXPECT_EQ(GetText(c.language, c.number), c.expected) << c.language << "/" << c.number;
  }
}

TEST(GetText, OkInMessage59IsCyrillicInBothLanguages) {
  // U+041E U+041A in UTF-8; a Latin "OK" would be 4F 4B.
  for (int language : {0, 1}) {
    EXPECT_TRUE(std::string_view(GetText(language, msSectorEraseOk)).ends_with("\xD0\x9E\xD0\x9A"));
  }
}

// Walks numbers 0 to kMessageCount-1 in both languages and rejects empty texts, the fallback text
// and the uninitialised placeholder.
TEST(GetText, EveryEntryIsFilled) {
  for (int number = 0; number < kMessageCount; ++number) {
    for (int language : {0, 1}) {
      const std::string_view text = GetText(language, number);
      EXPECT_FALSE(text.empty()) << number;
      EXPECT_NE(text, "Message is not defined") << number;
      EXPECT_FALSE(text.starts_with("Uninitialised message ID=")) << number;
    }
  }
}

// All results are captured inside the guard scopes and compared afterwards, so the language is
// already restored when an expectation fails.
TEST(MsgF, FormatsPrintfStyle) {
  std::string english[6];
  std::string russian[2];
  {
    const LanguageGuard guard(1);
    english[0] = MsgF(msDevicePrefix, 42);
    english[1] = MsgF(msSectorUpdating, 1500, 3);
    english[2] = MsgF(msProcessorId, 0xABCu);
    english[3] = MsgF(msUnknownProcessorId, 0xDEADBEEFu);
    english[4] = MsgF(msPartOf, 12, 1, 3);
    english[5] = MsgF(msScanError, -5, 2, 131);
  }
  {
    const LanguageGuard guard(0);
    russian[0] = MsgF(msDevicePrefix, 1234567);
    russian[1] = MsgF(msImageVersion, std::string("VLKS-9.10"));
  }
  // The column is seven places wide after one blank, so 42 gets five blanks of padding, six with
  // the separator.
  EXPECT_EQ(english[0], "Device      42\t");  // "Device", six blanks, 42, TAB
  EXPECT_EQ(english[1], "(  1500) Updating sector 3:");
  EXPECT_EQ(english[2], "Processor ID 0x00000ABC");
  EXPECT_EQ(english[3], "Unknown processor ID DEADBEEF");
  EXPECT_EQ(english[4], "(    12)\tPart 1 of 3");
  EXPECT_EQ(english[5],
            "(    -5)Error 2 of searching for new devices. Last response code of the device 131");
  // 1234567 fills all seven places, so no padding is added.
  EXPECT_EQ(russian[0], "Прибор 1234567\t");
  EXPECT_EQ(russian[1], "Версия прошивки \"VLKS-9.10\"");
}

// Msg takes no arguments and picks its text from CurrentLanguage at the moment of the call.
TEST(Msg, UsesTheCurrentLanguage) {
  {
    const LanguageGuard guard(0);
    EXPECT_EQ(Msg(msVersionUnknown), "неизвестна");
  }
  // This guard lasts to the end of the test, so the language is restored after the last
  // expectation.
  const LanguageGuard guard(1);
  EXPECT_EQ(Msg(msVersionUnknown), "unknown");
}

}  // namespace
}  // namespace vlfw
