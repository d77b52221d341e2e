/*
 * Checks the two device listers, EnumFtdiDevices and EnumUsbDevices, against a scripted fake
 * driver. It covers which entries they append and which serials parse, when the FTDI lister sleeps
 * and tries again, and how driver faults become one "Driver error" log line with nothing listed.
 * Each test first sets fields on fake_.driver: nodes or records, counts, statuses and reported
 * fill sizes. It then makes one listing call and reads found_, log_ and the fake clock.
 */
#include "device/listing.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "lang/language.h"

namespace vlfw {
namespace {

using TEntries = std::vector<std::unique_ptr<TDevEntry>>;

// Copies at most the field's size and writes no terminator itself, so a string as long as the
// field stays unterminated; the 64-character description below depends on this.
d2xx::FT_DEVICE_LIST_INFO_NODE Node(const std::string& serial, const std::string& description) {
  d2xx::FT_DEVICE_LIST_INFO_NODE node{};
  std::memcpy(node.SerialNumber, serial.data(), std::min(serial.size(), sizeof(node.SerialNumber)));
  std::memcpy(node.Description, description.data(),
              std::min(description.size(), sizeof(node.Description)));
  return node;
}

// Bytes 2 and 3 hold the ID low byte first, so 0x0102 gives record[2]=0x02 and record[3]=0x01.
// Bytes 4 onward hold up to 21 serial bytes, and the rest stays zero.
std::vector<uint8_t> Record(uint16_t id, const std::string& serial) {
  std::vector<uint8_t> record(vlusb::kRecordSize, 0);
  record[0] = 0xEE;  // not read
  record[1] = 0xEE;
  record[2] = static_cast<uint8_t>(id);
  record[3] = static_cast<uint8_t>(id >> 8);
  std::memcpy(record.data() + 4, serial.data(), std::min<size_t>(serial.size(), 21));
  return record;
}

class ListingTest : public testing::Test {
 protected:
  ListingTest() { CurrentLanguage = 1; }
  // True only for exactly one line, of kind lkError, tied to no device (Device 0), whose text is
  // "Driver error". The constructor sets CurrentLanguage so this text is fixed.
  bool LoggedDriverErrorOnly() const {
    return log_.lines.size() == 1 && log_.lines[0].Kind == lkError && log_.lines[0].Device == 0 &&
           log_.lines[0].Text == "Driver error";
  }
  test::TFakeDriverScope fake_;
  test::TFakeLog log_;
  TFtdiLibrary ftdi_ = test::FakeFtdiLibrary();
  TUsbLibrary usb_ = test::FakeUsbLibrary();
  TEntries found_;
};

// Only exact "Velistrom" descriptions are kept, so 1001, 12AB, the zero-padded 42 and 2147483648
// remain, in that order. Case, a suffix, a shorter text or an unterminated description all exclude
// a node.
TEST_F(ListingTest, FtdiListsExactlyTheProductDescription) {
  const std::string unterminatedDescription(64, 'V');
  fake_.driver.nodes = {Node("1001", "Velistrom"),
                        Node("1002", "velistrom"),
                        Node("1003", "Velistrom 2"),
                        Node("1004", "Velistro"),
                        Node("12AB", "Velistrom"),
                        Node("0000000000000042", "Velistrom"),
                        Node("1005", unterminatedDescription),
                        Node("2147483648", "Velistrom")};
  fake_.driver.listCount = static_cast<uint32_t>(fake_.driver.nodes.size());
  EnumFtdiDevices(&ftdi_, fake_.clock, log_, found_);
  ASSERT_EQ(found_.size(), 4u);
  // "12AB" is not decimal and 2147483648 is one past the int32 maximum, so both give -1.
  // "0000000000000042" parses to 42.
  const int32_t serials[] = {1001, -1, 42, -1};
  for (size_t i = 0; i < found_.size(); ++i) {
    EXPECT_EQ(found_[i]->SerialNumber, serials[i]) << i;
    EXPECT_EQ(found_[i]->UsbDeviceId, -1);
    EXPECT_EQ(found_[i]->ChannelKind, ckFtdi);
  }
  EXPECT_TRUE(log_.lines.empty());
  EXPECT_TRUE(fake_.clock.sleeps.empty());
}

TEST_F(ListingTest, FtdiWaitsForDescriptionsThenGivesUpAfterFiftyAttempts) {
  struct TCase {
    int emptyListings;
    size_t devices;
    size_t sleeps;
  };
  // Each case sets how many listings return empty descriptions, and each one costs a 100 ms sleep.
  // With 49, the 50th listing yields the two "Velistrom" nodes. With 50 or 1000, the lister stops
  // after 50 sleeps and lists nothing.
  for (TCase c : {TCase{3, 2, 3}, TCase{49, 2, 49}, TCase{50, 0, 50}, TCase{1000, 0, 50}}) {
    test::TFakeDriverScope fake;
    fake.driver.nodes = {Node("7", "Something"), Node("8", "Velistrom"), Node("9", "Velistrom")};
    fake.driver.listCount = 3;
    fake.driver.emptyDescriptionListings = c.emptyListings;
    TEntries found;
    EnumFtdiDevices(&ftdi_, fake.clock, log_, found);
    EXPECT_EQ(found.size(), c.devices) << c.emptyListings;
    EXPECT_EQ(fake.clock.sleeps, std::vector<uint32_t>(c.sleeps, 100)) << c.emptyListings;
  }
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ListingTest, FtdiDriverFaultsLogDriverErrorAndListNothing) {
  struct TCase {
    const char* what;
    uint32_t listStatus, fillStatus, count;
    int64_t fillReports;
  };
  // A fillReports of -1 keeps the fake's own count. A count above kMaxListedDevices is a fault
  // just like a failed call.
  const TCase cases[] = {
      {"count fails", d2xx::FT_IO_ERROR, 0, 1, -1},
      {"fill fails", 0, d2xx::FT_IO_ERROR, 1, -1},
      {"absurd count", 0, 0, kMaxListedDevices + 1, -1},
      {"huge count", 0, 0, 0xFFFFFFFF, -1},
      {"fill reports more than asked", 0, 0, 1, 2},
  };
  for (const auto& c : cases) {
    fake_.driver.nodes = {Node("1", "Velistrom")};
    fake_.driver.listStatus = c.listStatus;
    fake_.driver.fillStatus = c.fillStatus;
    fake_.driver.listCount = c.count;
    fake_.driver.fillReports = c.fillReports;
    log_.lines.clear();
    found_.clear();
    EnumFtdiDevices(&ftdi_, fake_.clock, log_, found_);
    EXPECT_TRUE(found_.empty()) << c.what;
    EXPECT_TRUE(LoggedDriverErrorOnly()) << c.what;
  }
}

TEST_F(ListingTest, FtdiNothingConnectedOrNotBoundIsQuiet) {
  fake_.driver.listCount = 0;
  EnumFtdiDevices(&ftdi_, fake_.clock, log_, found_);
  EnumFtdiDevices(nullptr, fake_.clock, log_, found_);
  // The null library reaches no driver call: only the first call counted as a listing.
  EXPECT_EQ(fake_.driver.listings, 1);
  EXPECT_TRUE(found_.empty());
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ListingTest, FtdiFewerNodesThanCountedAreTakenAsFilled) {
  fake_.driver.nodes = {Node("5", "Velistrom")};
  // The fill returns one node against a count of 3, and the lister keeps that one rather than
  // failing.
  fake_.driver.listCount = 3;  // the list shrank between the two calls
  EnumFtdiDevices(&ftdi_, fake_.clock, log_, found_);
  ASSERT_EQ(found_.size(), 1u);
  EXPECT_EQ(found_[0]->SerialNumber, 5);
}

TEST_F(ListingTest, UsbListsEveryRecord) {
  fake_.driver.records = {Record(0x0102, "555"), Record(0xFFFF, "x9"),
                          Record(7, std::string(21, '9')), Record(8, "000000000000000000077")};
  fake_.driver.listCount = 4;
  // The existing entry stays at index 0, and the four records are appended behind it.
  found_.push_back(std::make_unique<TDevEntry>(1, ckCom));  // appended after what is there
  EnumUsbDevices(&usb_, log_, found_);
  // The lister must hand kUsbListPreset to the driver's listing call.
  EXPECT_EQ(fake_.driver.presetSeen, kUsbListPreset);
  ASSERT_EQ(found_.size(), 5u);
  // "x9" is not a number and 21 nines overflow int32, so both give -1. The 21-digit zero-padded
  // serial gives 77. ID 0xFFFF reads as int16 -1.
  const int32_t serials[] = {555, -1, -1, 77};
  const int16_t ids[] = {0x0102, -1, 7, 8};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(found_[i + 1]->SerialNumber, serials[i]) << i;
    EXPECT_EQ(found_[i + 1]->UsbDeviceId, ids[i]) << i;
    EXPECT_EQ(found_[i + 1]->ChannelKind, ckUsb);
  }
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ListingTest, UsbDriverFaultsLogDriverErrorAndListNothing) {
  struct TCase {
    const char* what;
    uint32_t listStatus, fillStatus, count;
    int64_t fillReports;
  };
  const TCase cases[] = {
      {"count fails", 3, 0, 1, -1},
      {"fill fails", 0, 3, 1, -1},
      {"absurd count", 0, 0, kMaxListedDevices + 1, -1},
      {"huge count", 0, 0, 0xFFFFFFFF, -1},
      {"fill reports more than the buffer", 0, 0, 1, 1000},
  };
  for (const auto& c : cases) {
    fake_.driver.records = {Record(1, "1")};
    fake_.driver.listStatus = c.listStatus;
    fake_.driver.fillStatus = c.fillStatus;
    fake_.driver.listCount = c.count;
    fake_.driver.fillReports = c.fillReports;
    log_.lines.clear();
    found_.clear();
    EnumUsbDevices(&usb_, log_, found_);
    EXPECT_TRUE(found_.empty()) << c.what;
    EXPECT_TRUE(LoggedDriverErrorOnly()) << c.what;
  }
}

TEST_F(ListingTest, UsbNothingConnectedOrNotBoundIsQuiet) {
  fake_.driver.listCount = 0;
  EnumUsbDevices(&usb_, log_, found_);
  EnumUsbDevices(nullptr, log_, found_);
  EXPECT_TRUE(found_.empty());
  EXPECT_TRUE(log_.lines.empty());
}

}  // namespace
}  // namespace vlfw
