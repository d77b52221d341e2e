// The main window's access keys: each caption underlines one letter, and no two controls of the
// window share a key, in either language.
#include "window/access_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lang/language.h"

namespace vlfw::layout {
namespace {

// The first letter of `text`, in lower case (Latin and Cyrillic), as a code point.
char32_t FoldedFirstLetter(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  char32_t letter = byte(0);
  if ((byte(0) & 0xE0) == 0xC0 && text.size() > 1) {
    letter = ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
  }
  if (letter >= U'A' && letter <= U'Z') return letter + 0x20;
  if (letter >= U'А' && letter <= U'Я') return letter + 0x20;
  if (letter == U'Ё') return U'ё';
  return letter;
}

TEST(AccessKeys, EveryCaptionHasOneKeyAndNoTwoControlsShareOne) {
  for (const int language : {0, 1}) {
    SCOPED_TRACE(language == 0 ? "Russian" : "English");
    std::set<char32_t> keys;
    for (const TAccessKey& key : kAccessKeys) {
      const TPlace& place = kMainForm[key.Control];
      const std::string caption = Caption(key.Control, language);
      SCOPED_TRACE(caption);
      // The mark is a word of the caption, and its first letter is underlined.
      const size_t at = caption.find('&');
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(caption.find('&', at + 1), std::string::npos);
      EXPECT_EQ(caption.substr(at + 1, key.Mark.In(language).size()), key.Mark.In(language));
      EXPECT_EQ(ShownText(caption), GetText(language, place.Caption));
      EXPECT_TRUE(keys.insert(FoldedFirstLetter(key.Mark.In(language))).second)
          << "key taken twice";
    }
    EXPECT_EQ(keys.size(), std::size(kAccessKeys));
  }
}

TEST(AccessKeys, EveryButtonAndCheckBoxWithACaptionHasAKey) {
  for (const TPlace& place : kMainForm) {
    if ((place.Kind != ckButton && place.Kind != ckCheckBox) || place.Caption < 0) continue;
    bool found = false;
    for (const TAccessKey& key : kAccessKeys) found = found || key.Control == place.Control;
    EXPECT_TRUE(found) << place.Name;
  }
}

TEST(AccessKeys, ShownTextDropsThePrefixes) {
  struct TCase {
    std::string_view Caption, Shown;
  };
  for (const TCase& c : {TCase{"&Read", "Read"}, TCase{"A && B", "A & B"}, TCase{"x&", "x&"},
                         TCase{"", ""}, TCase{"Пр&очитать", "Прочитать"}}) {
    EXPECT_EQ(ShownText(c.Caption), c.Shown) << c.Caption;
  }
  EXPECT_EQ(ShownText(std::wstring_view(L"&Close && go")), L"Close & go");
}

TEST(AccessKeys, LabelsAndCaptionlessControlsGetNoPrefix) {
  EXPECT_EQ(Caption(ctDateCaption, 1), GetText(1, msCaptionBuildDate));
  EXPECT_EQ(Caption(ctFileGroup, 0), GetText(0, msCaptionSettings));
  EXPECT_EQ(Caption(ctFileBox, 1), "");
}

}  // namespace
}  // namespace vlfw::layout
