/*
 * Tests ParseImage on containers built by PackImage: the size word, the 16-bit checksum, the
 * version text, the optional date text and address pair, and the single data block it appends. The
 * fixture fixes the message language to 1, seeds the record with sentinel values so an untouched
 * field shows where a parse stopped, and parses from an exact-size heap copy. RecordingLog keeps
 * every message, and each must be an error for device 0. Some tests edit bytes and re-sign them
 * with SetChecksum so that a later check is reached. TFirmwareBlock copying, its size limit and
 * FreeBlocks are tested as well.
 */
#include "firmware/image.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "firmware/date.h"
#include "firmware/pack.h"
#include "lang/language.h"
#include "log/log.h"

namespace vlfw {
namespace {

// Keeps the texts of the lines ParseImage logs; every one must be an error without device.
class RecordingLog : public ILog {
 public:
  // A wrong kind or device fails the test, but the text is still kept so the message list can be
  // compared.
  void LogDevice(TLogKind kind, int32_t device, const std::string& text) override {
    EXPECT_EQ(kind, lkError);
    EXPECT_EQ(device, 0);
    texts.push_back(text);
  }
  std::vector<std::string> texts;
};

// Resolves ids with Msg in the current language, so the expected texts follow CurrentLanguage just
// as the logged ones do.
std::vector<std::string> Messages(std::initializer_list<TMessage> messages) {
  std::vector<std::string> texts;
  for (TMessage message : messages) texts.push_back(Msg(message));
  return texts;
}

// What to pack; the defaults make a small valid container without date and address pair.
struct Recipe {
  // Each setter returns *this so that calls chain, as in Recipe().Data(100).Date(...).
  Recipe& Data(size_t size) {
    dataSize = size;
    return *this;
  }
  Recipe& Version(std::string text) {
    version = std::move(text);
    return *this;
  }
  Recipe& Date(std::string text) {
    date = std::move(text);
    return *this;
  }
  Recipe& Pair(uint32_t startAddress, uint32_t sdId) {
    pair = TPackInput::TAddressPair{startAddress, sdId};
    return *this;
  }

  size_t dataSize = 16;
  std::string version = "VLKS-9.10";
  // Left empty, the container gets no date, and the parse then sets BuildDate to 0.
  std::optional<std::string> date;
  std::optional<TPackInput::TAddressPair> pair;
};

// The data comes from SampleData with seed 7. A pack error is recorded as a test failure, but the
// container is returned all the same.
std::vector<uint8_t> Build(const Recipe& recipe) {
  const std::vector<uint8_t> data = SampleData(recipe.dataSize, 7);
  TPackInput input{.Data = data, .Version = recipe.version, .Date = {}, .AddressPair = recipe.pair};
  // Set only when the recipe has a date, so an absent date stays empty in the input.
  if (recipe.date) input.Date = *recipe.date;
  std::vector<uint8_t> container;
  EXPECT_EQ(PackImage(input, container), peNone);
  return container;
}

// Recomputes the checksum after a test has edited bytes and stores it little-endian at offsets 4
// and 5, so the edited container passes the checksum check and reaches the check under test.
void SetChecksum(std::vector<uint8_t>& bytes) {
  const uint16_t sum = ContainerChecksum(bytes.data(), bytes.size());
  bytes[4] = static_cast<uint8_t>(sum);
  bytes[5] = static_cast<uint8_t>(sum >> 8);
}

// Milliseconds are always 0 here; the dereference relies on the parts being valid.
double Date(int y, int mo, int d, int h, int mi, int s) {
  return *EncodeDateTime({y, mo, d, h, mi, s, 0});
}

class ParseImageTest : public testing::Test {
 protected:
  void SetUp() override {
    // Fixes language 1 so texts such as "unknown" compare the same way in every run; TearDown puts
    // the saved language back.
    saved_ = CurrentLanguage;
    CurrentLanguage = 1;
    // Values a parse must overwrite or, on an early failure, keep.
    record.BuildDate = 5;
    record.StartAddress = 99;
    record.SdId = 98;
  }
  void TearDown() override { CurrentLanguage = saved_; }

  // All calls share record, blocks and log, so across calls within one test the blocks pile up and
  // the messages add up.
  bool Parse(const std::vector<uint8_t>& bytes) {
    // An exact-size heap copy, so that any read past the end is caught by the sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return ParseImage(exact.get(), bytes.size(), record, blocks, log);
  }

  TFirmwareVersion record;
  TBlockList blocks;
  RecordingLog log;

 private:
  int saved_ = 1;
};

TEST_F(ParseImageTest, CarriedLayout) {
  const std::vector<uint8_t> bytes = Build(Recipe().Data(655360).Date("14.11.2026 09:30:00"));
  // Header = 4-byte size word + 2-byte checksum + 2-byte length and 9 version bytes + 2-byte
  // length and 19 date bytes = 38; with 655,360 data bytes that gives 655,398. Since 655,398 mod
  // 65,536 = 38, the checksum range is exactly the header.
  ASSERT_EQ(bytes.size(), 655398u);
  // The checksum covers exactly the 38 header bytes.
  std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 38);
  // The stored checksum field counts as zero in its own sum.
  header[4] = header[5] = 0;
  EXPECT_EQ(bytes[4] | (bytes[5] << 8), WordSum16(header.data(), header.size()));

  ASSERT_TRUE(Parse(bytes));
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(record.Family, "VLKS");
  EXPECT_EQ(record.Version, 910);
  EXPECT_EQ(record.BuildDate, Date(2026, 11, 14, 9, 30, 0));
  // Rendered with dashes, although the packed text uses dots.
  EXPECT_EQ(record.DateText(), "14-11-2026 09:30:00");
  EXPECT_EQ(record.StartAddress, 0u);
  // Without an address pair these are the values a fresh record holds.
  EXPECT_EQ(record.SdId, 0xFFFFFFFFu);
  EXPECT_FALSE(record.IsVlbt);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->Address, -1);
  EXPECT_EQ(blocks[0]->Size, 655360u);
  // The block holds every byte after the 38-byte header.
  EXPECT_TRUE(
      std::equal(blocks[0]->Data.begin(), blocks[0]->Data.end(), bytes.begin() + 38, bytes.end()));
}

// The size word must equal the buffer length. The mismatch is refused before any field is read, so
// Family and BuildDate keep their starting values.
TEST_F(ParseImageTest, OneExtraByteIsAWrongSize) {
  std::vector<uint8_t> bytes = Build(Recipe().Date("14.11.2026 09:30:00"));
  bytes.push_back(0);
  EXPECT_FALSE(Parse(bytes));
  EXPECT_EQ(log.texts, Messages({msImageSizeError}));
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(record.Family, "");  // nothing reached
  EXPECT_EQ(record.BuildDate, 5);
}

TEST_F(ParseImageTest, ChecksumMismatchIsRejected) {
  std::vector<uint8_t> bytes = Build(Recipe());
  // 16 data bytes and no date make 6 + 2 + 9 + 16 = 33 bytes, below 65,536, so the range is the
  // whole container and offset 20 lies inside it.
  bytes[20] ^= 0x01;  // a data byte inside the checksum range
  EXPECT_FALSE(Parse(bytes));
  EXPECT_EQ(log.texts, Messages({msImageChecksumError}));
}

TEST_F(ParseImageTest, SizeMultipleOf65536HasAnEmptyChecksumRange) {
  const size_t header = 8 + 9;
  // 6 + 2 + 9 = 17 header bytes; data of 131,072 - 17 makes the size 131,072, which mod 65,536 is
  // 0, so nothing is summed and the stored value must be 0.
  std::vector<uint8_t> bytes = Build(Recipe().Data(2 * 65536 - header));
  ASSERT_EQ(bytes.size(), 2u * 65536);
  EXPECT_EQ(bytes[4] | (bytes[5] << 8), 0);
  EXPECT_TRUE(Parse(bytes));
  // Any other stored value is a mismatch.
  bytes[4] = 1;
  EXPECT_FALSE(Parse(bytes));
  EXPECT_EQ(log.texts, Messages({msImageChecksumError}));
}

TEST_F(ParseImageTest, ChecksumCoversOnlySizeModulo65536) {
  // Data beyond the range may change without affecting the checksum.
  std::vector<uint8_t> bytes = Build(Recipe().Data(65536 + 100));
  bytes[65536 + 50] ^= 0xFF;  // beyond the first (size mod 65536) bytes
  EXPECT_TRUE(Parse(bytes));
  bytes[50] ^= 0xFF;
  EXPECT_FALSE(Parse(bytes));
}

TEST_F(ParseImageTest, OddRangeCountsTheLastByteLow) {
  // 13 bytes: size, checksum 0x5BB5, "A-1.1"; no data.
  std::vector<uint8_t> bytes = {0x0D, 0, 0, 0, 0xB5, 0x5B, 0x05, 0, 'A', '-', '1', '.', '1'};
  // Byte 3 is 0, so there is no date and no pair; a container with no data still yields one block,
  // of size 0.
  EXPECT_TRUE(Parse(bytes));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->Size, 0u);
  bytes[4] = 0x84;  // what a high last byte would give: 0x5BB5 - 0x31 + 0x3100
  bytes[5] = 0x8C;
  EXPECT_FALSE(Parse(bytes));
}

// A pair adds two little-endian 32-bit words after the date, so the data starts at 38 + 8 = 46.
TEST_F(ParseImageTest, AddressPair) {
  const std::vector<uint8_t> bytes =
      Build(Recipe().Data(100).Date("14.11.2026 09:30:00").Pair(0x1000, 0xABCD1234));
  ASSERT_TRUE(Parse(bytes));
  EXPECT_EQ(record.StartAddress, 0x1000u);
  EXPECT_EQ(record.SdId, 0xABCD1234u);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->Size, 100u);
  EXPECT_TRUE(std::equal(blocks[0]->Data.begin(), blocks[0]->Data.end(), bytes.begin() + 46));
}

// value is the BuildDate expected after the parse; a text that will not decode leaves it at 0, not
// at the seeded 5.
struct DateCase {
  std::string text;
  bool decodes;
  double value;
};

TEST_F(ParseImageTest, BuildDateTable) {
  const DateCase cases[] = {
      {"05.03.2019 14:07:09", true, Date(2019, 3, 5, 14, 7, 9)},
      {"5.3.2019 4:7:9", true, Date(2019, 3, 5, 4, 7, 9)},
      {" 5. 3.2019  4: 7: 9", true, Date(2019, 3, 5, 4, 7, 9)},
      {"29.02.2020 23:59:59", true, Date(2020, 2, 29, 23, 59, 59)},
      {"31.04.2020 10:00:00", false, 0},  // no such day
      {"29.02.2019 10:00:00", false, 0},
      {"01.01.2020 24:00:00", false, 0},
      {"01.01.10000 00:00:00", false, 0},
      {"14.11.2026", false, 0},  // not six numbers
      {"14.11.2026 09:30", false, 0},
      {"14-11-2026 09:30:00", false, 0},
      {std::string("14.11.2026\0 09:30:00", 20), false, 0},  // the text ends at a NUL
      {"", false, 0},
  };
  for (const DateCase& c : cases) {
    log.texts.clear();
    record.BuildDate = 5;
    // A date that will not decode does not reject the container: the parse succeeds, logs
    // msImageDateError and sets BuildDate to 0.
    EXPECT_TRUE(Parse(Build(Recipe().Date(c.text)))) << c.text;
    EXPECT_EQ(record.BuildDate, c.value) << c.text;
    EXPECT_EQ(log.texts, c.decodes ? Messages({}) : Messages({msImageDateError})) << c.text;
  }
  // blocks is never cleared in the loop, so each successful parse adds one block.
  EXPECT_EQ(blocks.size(), std::size(cases));  // every parse appended one block
}

TEST_F(ParseImageTest, DateTextIsNotReadPastItsLength) {
  // "09:30:0" followed by data starting with '5': a scanner running on would read 05 seconds.
  const Recipe recipe = Recipe().Data(0).Date("14.11.2026 09:30:0");
  std::vector<uint8_t> bytes = Build(recipe);
  // With no data the container has 37 bytes; one more byte makes 38, still below 256, so setting
  // the low size byte alone keeps the size word right. Re-signing then leaves only the date length
  // to bound the scan.
  bytes.push_back('5');
  bytes[0] = static_cast<uint8_t>(bytes.size());
  SetChecksum(bytes);
  ASSERT_TRUE(Parse(bytes));
  EXPECT_EQ(record.BuildDate, Date(2026, 11, 14, 9, 30, 0));
  // The same with the date text ending the container.
  record.BuildDate = 5;
  EXPECT_TRUE(Parse(Build(recipe)));
  EXPECT_EQ(record.BuildDate, Date(2026, 11, 14, 9, 30, 0));
}

// Without the date flag BuildDate is overwritten with 0, and DateText shows the language-1 text
// for an unknown date.
TEST_F(ParseImageTest, NoDateFlag) {
  ASSERT_TRUE(Parse(Build(Recipe())));
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(record.BuildDate, 0);
  EXPECT_EQ(record.DateText(), "unknown");
  EXPECT_EQ(record.StartAddress, 0u);
  EXPECT_EQ(record.SdId, 0xFFFFFFFFu);
}

// A version that will not parse rejects the container before the date is read, logs nothing and
// appends no block.
TEST_F(ParseImageTest, UnreadableVersionRejectsWithoutAMessage) {
  for (const char* version : {"VLKS9.10", "VLKS-beta", "", "-1.0"}) {
    EXPECT_FALSE(Parse(Build(Recipe().Version(version).Date("14.11.2026 09:30:00")))) << version;
    EXPECT_TRUE(log.texts.empty()) << version;
    EXPECT_EQ(record.BuildDate, 5) << version;  // not reached
  }
  EXPECT_TRUE(blocks.empty());
}

TEST_F(ParseImageTest, VlbtFamily) {
  const struct {
    const char* version;
    bool isVlbt;
  } cases[] = {{"VLBT-1.04", true},
               {"VLBTX-1.04", false},
               {"vlbt-1.04", false},
               {"VLKS-1.04", false},
               {"Unknown", false}};
  for (const auto& c : cases) {
    // The flag starts opposite to the expected value, so each parse must write it. Only the exact
    // family "VLBT" sets it: the match is case-sensitive and a longer family does not count.
    record.IsVlbt = !c.isVlbt;
    ASSERT_TRUE(Parse(Build(Recipe().Version(c.version)))) << c.version;
    EXPECT_EQ(record.IsVlbt, c.isVlbt) << c.version;
  }
}

// kMaxBlockSize data bytes are accepted; one more makes TFirmwareBlock throw TBlockTooBig out of
// ParseImage, with its text in language 1, and nothing is appended or logged.
TEST_F(ParseImageTest, BlockLimit) {
  ASSERT_TRUE(Parse(Build(Recipe().Data(kMaxBlockSize))));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->Size, kMaxBlockSize);

  blocks.clear();
  try {
    Parse(Build(Recipe().Data(kMaxBlockSize + 1)));
    ADD_FAILURE() << "no TBlockTooBig";
  } catch (const TBlockTooBig& e) {
    EXPECT_EQ(std::string(e.what()), "Firmware block size is too big");
  }
  EXPECT_TRUE(blocks.empty());
  EXPECT_TRUE(log.texts.empty());
}

TEST_F(ParseImageTest, CutShortHeadersAreRejectedWithoutReadingPastTheEnd) {
  // Every prefix of a full header, made self-consistent (size field and checksum fitting the
  // prefix where they fit), so that only the missing header bytes can reject it.
  const std::vector<uint8_t> full =
      Build(Recipe().Data(0).Date("14.11.2026 09:30:00").Pair(4096, 1));
  // 6 + 2 + 9 + 2 + 19 + 8 = 46 bytes, with no data.
  ASSERT_EQ(full.size(), 8u + 9 + 2 + 19 + 8);
  for (size_t n = 0; n < full.size(); ++n) {
    std::vector<uint8_t> bytes(full.begin(), full.begin() + n);
    // Every prefix is below 256 bytes, so the low size byte is enough. The flag byte is kept once
    // present, so the date and the pair are still expected.
    if (n >= 4) bytes[0] = static_cast<uint8_t>(n);
    if (n >= 6) SetChecksum(bytes);
    EXPECT_FALSE(Parse(bytes)) << n;
    // A header cut short is refused without any message.
    EXPECT_TRUE(log.texts.empty()) << n;
  }
  EXPECT_TRUE(blocks.empty());
  EXPECT_TRUE(Parse(full));
}

TEST_F(ParseImageTest, LengthsBeyondTheEnd) {
  // Consistent size and checksum, but a text length running past the end.
  for (size_t at : {6u, 17u}) {  // the version length; the date length
    std::vector<uint8_t> bytes = Build(Recipe().Data(4).Date("1.1.2020 0:0:0"));
    bytes[at] = 0xFF;
    bytes[at + 1] = 0xFF;
    SetChecksum(bytes);
    EXPECT_FALSE(Parse(bytes)) << at;
    EXPECT_TRUE(log.texts.empty()) << at;
  }
}

TEST(FirmwareBlock, CopiesItsBytesAndKeepsItsAddress) {
  std::vector<uint8_t> source = {1, 2, 3};
  // The block keeps its own copy, so changing the source afterwards leaves Data unchanged.
  const TFirmwareBlock block(source.data(), source.size(), 0x8000);
  source[0] = 9;
  EXPECT_EQ(block.Address, 0x8000);
  EXPECT_EQ(block.Size, 3u);
  EXPECT_EQ(block.Data, (std::vector<uint8_t>{1, 2, 3}));
  // A null pointer with size 0 gives an empty block.
  const TFirmwareBlock empty(nullptr, 0, -1);
  EXPECT_EQ(empty.Size, 0u);
}

TEST(FirmwareBlock, RefusesMoreThanTheLimitInTheCurrentLanguage) {
  const int saved = CurrentLanguage;
  // Language 0 selects the other text of the same message, so the exception text follows
  // CurrentLanguage.
  CurrentLanguage = 0;
  std::vector<uint8_t> source(kMaxBlockSize + 1);
  try {
    TFirmwareBlock block(source.data(), source.size(), -1);
    ADD_FAILURE() << "no TBlockTooBig";
  } catch (const TBlockTooBig& e) {
    EXPECT_EQ(std::string(e.what()), "Слишком большой размер блока прошивки");
  }
  CurrentLanguage = saved;
}

TEST(FirmwareBlock, FreeBlocksEmptiesTheList) {
  TBlockList blocks;
  const uint8_t byte = 1;
  blocks.push_back(std::make_unique<TFirmwareBlock>(&byte, 1, -1));
  blocks.push_back(std::make_unique<TFirmwareBlock>(&byte, 1, 0));
  // Every block is dropped, whatever its address.
  FreeBlocks(blocks);
  EXPECT_TRUE(blocks.empty());
}

}  // namespace
}  // namespace vlfw
