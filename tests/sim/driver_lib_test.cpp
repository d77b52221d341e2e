// The simulated libftd2xx.so and libvlusb.so, loaded with dlopen from their build paths and
// driven through the functions the loader binds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "device/d2xx_api.h"
#include "device/vlusb_api.h"
#include "sim/rig.h"
#include "sim_test_util.h"
#include "support/loaded_library.h"

namespace vlfw::sim {
namespace {

using namespace vlfw::d2xx;
using namespace vlfw::vlusb;
using test::Bytes;
using test::Frame;
using test::PayloadText;

// Upper bound on every wait for a plug event, so a missing event fails the test instead of hanging
// it.
constexpr auto kSafetyNet = std::chrono::seconds(30);
using VlSimLoadRig_t = int (*)(const char*);

class TLibrary {
 public:
  // A failed open is recorded as a non-fatal test failure rather than aborting the process.
  explicit TLibrary(const char* path) {
    std::string error;
    handle_ = vlfw::test::OpenLibrary(path, error);
    if (handle_ == nullptr) ADD_FAILURE() << error;
  }
  template <typename F>
  F Get(const char* name) {
    void* symbol = vlfw::test::LibrarySymbol(handle_, name);
    if (symbol == nullptr) ADD_FAILURE() << "missing " << name;
    return reinterpret_cast<F>(symbol);
  }

 private:
  void* handle_;
};

// Counts plug events reported through VlSimSetChangeCallback.
class TEvents {
 public:
  // Static so it can be handed over as a plain C callback, with the registered TEvents passed back
  // as context; notify_all wakes every waiter to recheck the count.
  static void OnChange(void* context) {
    auto* self = static_cast<TEvents*>(context);
    std::lock_guard lock(self->mu_);
    ++self->count_;
    self->cv_.notify_all();
  }
  // Waits for the total count since construction to reach count, not for count more events, so
  // callers add a base taken from Count; returns false once kSafetyNet passes.
  bool WaitFor(int count) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kSafetyNet, [&] { return count_ >= count; });
  }
  int Count() {
    std::lock_guard lock(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

// Loads a rig into a library for one test, listening for its plug events.
class DriverLibTest : public testing::Test {
 protected:
  // Writes the devices and outages as a JSON rig whose flash images and transcripts go to the out
  // directory, then loads it into lib. The callback is registered before the load so the load's
  // own event is counted. The ASSERTs return only from Use, not from the calling test.
  void Use(TLibrary& lib, const std::vector<TSimDevice>& devices,
           const std::vector<TSimOutage>& outages = {}) {
    lib_ = &lib;
    TSimRig rig{dir_.File("out"), devices, outages};
    ASSERT_TRUE(WriteRig(dir_.File("rig.json"), rig));
    lib.Get<VlSimSetChangeCallback_t>("VlSimSetChangeCallback")(&TEvents::OnChange, &events_);
    ASSERT_EQ(lib.Get<VlSimLoadRig_t>("VlSimLoadRig")(dir_.File("rig.json").c_str()), 0);
    ASSERT_TRUE(events_.WaitFor(1));  // the rig change itself
  }
  // Unhooks the callback first because events_ dies with the fixture while the library stays
  // loaded, then loads an empty rig so the next test sharing that library starts with no devices.
  // It does nothing when Use never ran.
  void TearDown() override {
    if (lib_ == nullptr) return;
    lib_->Get<VlSimSetChangeCallback_t>("VlSimSetChangeCallback")(nullptr, nullptr);
    ASSERT_TRUE(WriteRig(dir_.File("empty.json"), TSimRig{}));
    lib_->Get<VlSimLoadRig_t>("VlSimLoadRig")(dir_.File("empty.json").c_str());
  }
  // Where ReadFlash and ReadTranscript find what the loaded rig wrote.
  std::string Out() const { return dir_.File("out"); }

  test::TTempDir dir_;
  TEvents events_;
  TLibrary* lib_ = nullptr;
};

TSimDevice Device(TSimChannel channel, const std::string& serial) {
  TSimDevice d;
  d.Channel = channel;
  d.Serial = serial;
  return d;
}

// ---- FTDI ----

TLibrary& FtdiLibrary() {
  // A function-local static, so the library is opened once and shared by every FtdiTest; TearDown
  // clears what a test leaves in it.
  static TLibrary lib(VLFW_SIM_FTD2XX_PATH);
  return lib;
}

class FtdiTest : public DriverLibTest {
 protected:
  void SetUp() override {
    auto& lib = FtdiLibrary();
    create_ = lib.Get<FT_CreateDeviceInfoList_t>("FT_CreateDeviceInfoList");
    list_ = lib.Get<FT_GetDeviceInfoList_t>("FT_GetDeviceInfoList");
    open_ = lib.Get<FT_OpenEx_t>("FT_OpenEx");
    close_ = lib.Get<FT_Close_t>("FT_Close");
    reset_ = lib.Get<FT_ResetDevice_t>("FT_ResetDevice");
    read_ = lib.Get<FT_Read_t>("FT_Read");
    write_ = lib.Get<FT_Write_t>("FT_Write");
    timeouts_ = lib.Get<FT_SetTimeouts_t>("FT_SetTimeouts");
    status_ = lib.Get<FT_GetStatus_t>("FT_GetStatus");
  }
  void Use(const std::vector<TSimDevice>& devices, const std::vector<TSimOutage>& outages = {}) {
    DriverLibTest::Use(FtdiLibrary(), devices, outages);
  }
  // Follows the two-call pattern: FT_CreateDeviceInfoList reports the size and
  // FT_GetDeviceInfoList copies the nodes out. An empty list returns before the second call, and
  // the second count must equal the first.
  std::vector<FT_DEVICE_LIST_INFO_NODE> Listing() {
    DWORD n = 0;
    EXPECT_EQ(create_(&n), FT_OK);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(n);
    if (n == 0) return nodes;
    EXPECT_EQ(list_(nodes.data(), &n), FT_OK);
    EXPECT_EQ(n, nodes.size());
    return nodes;
  }
  // On success it sets a 1000 ms read and 200 ms write timeout, which a test may override
  // afterwards.
  FT_HANDLE Open(const std::string& serial, FT_STATUS expected = FT_OK) {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(open_(const_cast<char*>(serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &h), expected);
    if (h != nullptr) {
      EXPECT_EQ(timeouts_(h, 1000, 200), FT_OK);
    }
    return h;
  }
  // On success every byte must be taken in a single call.
  FT_STATUS Write(FT_HANDLE h, std::vector<uint8_t> bytes) {
    DWORD written = 0;
    const FT_STATUS status = write_(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written);
    if (status == FT_OK) {
      EXPECT_EQ(written, bytes.size());
    }
    return status;
  }
  // The result shrinks to what arrived, so a short read shows as a smaller vector.
  std::vector<uint8_t> Read(FT_HANDLE h, DWORD count, FT_STATUS expected = FT_OK) {
    std::vector<uint8_t> buffer(count);
    DWORD got = 0;
    EXPECT_EQ(read_(h, buffer.data(), count, &got), expected);
    buffer.resize(got);
    return buffer;
  }
  // Only the receive-queue count from FT_GetStatus is returned.
  DWORD Queued(FT_HANDLE h) {
    DWORD rx = 0, tx = 0, event = 0;
    EXPECT_EQ(status_(h, &rx, &tx, &event), FT_OK);
    return rx;
  }

  FT_CreateDeviceInfoList_t create_;
  FT_GetDeviceInfoList_t list_;
  FT_OpenEx_t open_;
  FT_Close_t close_;
  FT_ResetDevice_t reset_;
  FT_Read_t read_;
  FT_Write_t write_;
  FT_SetTimeouts_t timeouts_;
  FT_GetStatus_t status_;
};

TEST_F(FtdiTest, ListingShowsTheFtdiDevicesWithTheirTexts) {
  auto other = Device(scFtdi, "A1B2C3D4E5F6G7H8I9");  // longer than the 16-byte field
  other.Description = std::string(70, 'x');
  Use({Device(scFtdi, "1234"), Device(scUsb, "555"), other});
  // Only the two scFtdi devices are listed. The 18-character serial is cut to 15 characters plus a
  // terminator in its 16-byte field and the 70-character description to 63; Flags 0 and a null
  // handle mark a device nobody holds open.
  const auto nodes = Listing();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_STREQ(nodes[0].SerialNumber, "1234");
  EXPECT_STREQ(nodes[0].Description, "Velistrom");
  EXPECT_EQ(nodes[0].Flags, 0u);
  EXPECT_EQ(nodes[0].ftHandle, nullptr);
  EXPECT_EQ(std::string(nodes[1].SerialNumber, strnlen(nodes[1].SerialNumber, 16)),
            "A1B2C3D4E5F6G7H");
  EXPECT_EQ(strnlen(nodes[1].Description, 64), 63u);
}

TEST_F(FtdiTest, DescriptionStaysEmptyForTheFirstListings) {
  auto d = Device(scFtdi, "1234");
  // The first two listings report an empty description, and the third shows the configured one.
  d.Faults.EmptyDescriptionListings = 2;
  Use({d});
  EXPECT_STREQ(Listing().at(0).Description, "");
  EXPECT_STREQ(Listing().at(0).Description, "");
  EXPECT_STREQ(Listing().at(0).Description, "Velistrom");
}

TEST_F(FtdiTest, OpenBySerialNumberOnce) {
  Use({Device(scFtdi, "1234"), Device(scFtdi, "0077")});
  FT_HANDLE h = Open("1234");
  ASSERT_NE(h, nullptr);
  // A device that is already open is refused, not handed a second handle.
  Open("1234", FT_DEVICE_NOT_OPENED);
  Open("77", FT_DEVICE_NOT_FOUND);  // the serial text must match as listed
  Open("-1", FT_DEVICE_NOT_FOUND);
  FT_HANDLE other = nullptr;
  // Flag value 2 is refused as an invalid parameter; only opening by serial number is accepted
  // here.
  EXPECT_EQ(open_(const_cast<char*>("0077"), 2, &other), FT_INVALID_PARAMETER);
  const auto nodes = Listing();
  // While open, bit 0 of Flags is set and the listing reports the very handle open returned.
  EXPECT_EQ(nodes[0].Flags & 1u, 1u);
  EXPECT_EQ(nodes[0].ftHandle, h);
  EXPECT_EQ(reset_(h), FT_OK);
  EXPECT_EQ(close_(h), FT_OK);
  // After its first close the handle is dead, yet the device can be opened again.
  EXPECT_EQ(close_(h), FT_INVALID_HANDLE);
  h = Open("1234");
  EXPECT_EQ(close_(h), FT_OK);
}

TEST_F(FtdiTest, RequestsAreAnsweredAndReadsTakeWhatWasAsked) {
  Use({Device(scFtdi, "1234")});
  FT_HANDLE h = Open("1234");
  // A 24-byte version reply read 14 bytes at a time leaves 10 queued.
  ASSERT_EQ(Write(h, Frame(cmdReadFirmwareVersion)), FT_OK);
  EXPECT_EQ(Read(h, 14).size(), 14u);
  // 24 - 14 = 10 bytes are still queued after the first read.
  EXPECT_EQ(Queued(h), 10u);
  EXPECT_EQ(Read(h, 10).size(), 10u);
  // A 526-byte frame in 64-byte chunks, as the loader sends it.
  ASSERT_EQ(Write(h, Frame(cmdEraseSectorAlt, 10, 0xA000)), FT_OK);
  ASSERT_EQ(ReadHeader(Read(h, 14).data()).Code, 0x80);
  const auto part = Frame(cmdWritePartAlt, 10, 0xA000, std::vector<uint8_t>(512, 0x5A));
  // Eight passes of 64 bytes carry the first 512, and the pass at 512 sends the last 14, so one
  // frame has to be joined from several writes before it is answered.
  for (size_t at = 0; at < part.size(); at += 64) {
    const size_t n = std::min<size_t>(64, part.size() - at);
    ASSERT_EQ(Write(h, {part.begin() + at, part.begin() + at + n}), FT_OK);
  }
  const auto reply = Read(h, 14);
  ASSERT_EQ(reply.size(), 14u);
  // The reply to the written part carries the same address as the request.
  EXPECT_EQ(ReadHeader(reply.data()).Address, 0xA000u);
  EXPECT_EQ(close_(h), FT_OK);
  // Closing saved the flash; the transcript holds the three requests.
  EXPECT_EQ(ReadFlash(Out(), Device(scFtdi, "1234")).Slice(0xA000, 512),
            std::vector<uint8_t>(512, 0x5A));
  EXPECT_EQ(ReadTranscript(Out(), "1234").size(), 3u);
}

TEST_F(FtdiTest, AReadReturnsWhatCameWhenItsTimeOutEnds) {
  auto silent = Device(scFtdi, "1");
  silent.Faults.Silent = true;
  auto split = Device(scFtdi, "2");
  split.Faults.SplitMs = 600000;  // the second half never comes within the test
  Use({silent, split});
  // Both reads ask for the whole 24-byte reply with a 50 ms read timeout: the silent device yields
  // nothing, the split one only its first 12 bytes.
  for (const auto& [serial, expected] : {std::pair{"1", 0u}, std::pair{"2", 12u}}) {
    FT_HANDLE h = Open(serial);
    ASSERT_EQ(timeouts_(h, 50, 200), FT_OK);
    ASSERT_EQ(Write(h, Frame(cmdReadFirmwareVersion)), FT_OK);
    EXPECT_EQ(Read(h, 24).size(), expected);
    EXPECT_EQ(close_(h), FT_OK);
  }
}

TEST_F(FtdiTest, StartBootloaderReenumeratesWithPlugEvents) {
  auto d = Device(scFtdi, "1234");
  // In application mode the device answers text commands with text ending in CRLF instead of
  // frames.
  d.Mode = smApplication;
  Use({d});
  // Taken after Use because WaitFor counts cumulatively and the load already raised one event.
  const int base = events_.Count();
  FT_HANDLE h = Open("1234");
  ASSERT_EQ(Write(h, Bytes("FL_READ_VERSION$")), FT_OK);
  EXPECT_EQ(Read(h, 11), Bytes("VLKS-8.50\r\n"));
  ASSERT_EQ(Write(h, Bytes("START_BOOT_LOADER=0")), FT_OK);
  EXPECT_EQ(Read(h, 9), Bytes("STARTED\r\n"));
  ASSERT_TRUE(events_.WaitFor(base + 1));  // gone
  // While the device is gone every call on the old handle fails with FT_IO_ERROR except close.
  // After the second event it is back and answers frames with the same version text.
  EXPECT_EQ(Write(h, Frame(cmdReadFirmwareVersion)), FT_IO_ERROR);
  Read(h, 1, FT_IO_ERROR);
  EXPECT_EQ(reset_(h), FT_IO_ERROR);
  EXPECT_EQ(close_(h), FT_OK);
  ASSERT_TRUE(events_.WaitFor(base + 2));  // back
  ASSERT_EQ(Listing().size(), 1u);
  h = Open("1234");
  ASSERT_EQ(Write(h, Frame(cmdReadFirmwareVersion)), FT_OK);
  EXPECT_EQ(PayloadText(Read(h, 24)), "VLKS-8.50");
  EXPECT_EQ(close_(h), FT_OK);
}

TEST_F(FtdiTest, UnplugAfterPartsDropsTheDeviceForGood) {
  auto d = Device(scFtdi, "1234");
  // After one written part the device unplugs for good: that part's reply still arrives, but then
  // calls fail, the listing is empty and open finds nothing, while close still succeeds.
  d.Faults.UnplugAfterParts = 1;
  Use({d});
  const int base = events_.Count();
  FT_HANDLE h = Open("1234");
  ASSERT_EQ(Write(h, Frame(cmdEraseSectorAlt, 10, 0xA000)), FT_OK);
  Read(h, 14);
  ASSERT_EQ(Write(h, Frame(cmdWritePartAlt, 10, 0xA000, std::vector<uint8_t>(512, 1))), FT_OK);
  EXPECT_EQ(Read(h, 14).size(), 14u);
  ASSERT_TRUE(events_.WaitFor(base + 1));
  EXPECT_EQ(Write(h, Frame(cmdReadFirmwareVersion)), FT_IO_ERROR);
  EXPECT_TRUE(Listing().empty());
  Open("1234", FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(close_(h), FT_OK);
}

// Plug times reach the program as hot-plug does: a change event, then a listing that shows it.
TEST_F(FtdiTest, PlugTimesRaiseChangeEventsAndChangeTheListing) {
  auto arriving = Device(scFtdi, "1234");
  arriving.ArriveAfterMs = 50;
  auto leaving = Device(scFtdi, "5678");
  leaving.LeaveAfterMs = 50;
  Use({arriving, leaving});
  ASSERT_TRUE(events_.WaitFor(3));  // the load, then one came and one went
  const auto nodes = Listing();
  // After both changes only the arriving device is listed.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_STREQ(nodes[0].SerialNumber, "1234");
}

// Devices of one plug time arrive together however long the rig took to load: their times count
// from the rig's load, not from when each one was made.
TEST_F(FtdiTest, DevicesOfOnePlugTimeArriveTogether) {
  std::vector<TSimDevice> devices;
  for (int i = 0; i < 32; ++i) {
    auto d = Device(scFtdi, std::to_string(1000 + i));
    d.ProcessorId = 0x00400419;  // a megabyte of flash each: slow to make
    d.ArriveAfterMs = 300;
    devices.push_back(d);
  }
  Use(devices);
  // Two events in all; arrivals spread out in time would leave fewer than all 32 in this listing.
  ASSERT_TRUE(events_.WaitFor(2));  // the load, then the first arrival
  EXPECT_EQ(Listing().size(), devices.size());
}

// A library whose driver went away answers every call with an error for the outage's time.
TEST_F(FtdiTest, AnOutageFailsListingsAndOpensForItsTime) {
  struct TRow {
    TSimOutage Outage;
    FT_STATUS Expected;
  };
  // FromMs 0 puts the first outage in force at once, and a FromMs of 86400000 (a day) keeps the
  // second from starting during the test. The third belongs to the USB library, so FTDI calls
  // succeed.
  const TRow rows[] = {
      {{scFtdi, 0, 86400000}, FT_IO_ERROR},  // now
      {{scFtdi, 86400000, 1000}, FT_OK},     // not yet
      {{scUsb, 0, 86400000}, FT_OK},         // the other library's
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(ChannelName(row.Outage.Channel)) + " from " +
                 std::to_string(row.Outage.FromMs));
    // Each row reloads the rig, so it starts fresh with only its own outage.
    Use({Device(scFtdi, "1234")}, {row.Outage});
    DWORD n = 0;
    EXPECT_EQ(create_(&n), row.Expected);
    // A failed listing must also report zero devices.
    EXPECT_EQ(n, row.Expected == FT_OK ? 1u : 0u);
    FT_HANDLE h = nullptr;
    EXPECT_EQ(open_(const_cast<char*>("1234"), FT_OPEN_BY_SERIAL_NUMBER, &h), row.Expected);
    if (h != nullptr) {
      EXPECT_EQ(close_(h), FT_OK);
    }
  }
}

// The library's return is announced as hot-plug is: a change event, then a listing that works.
TEST_F(FtdiTest, AnOutagesEndRaisesAChangeEvent) {
  Use({Device(scFtdi, "1234")}, {{scFtdi, 0, 200}});
  // After the outage's end event, listing succeeds again with the one device.
  ASSERT_TRUE(events_.WaitFor(2));  // the load, then the end of the outage
  DWORD n = 0;
  EXPECT_EQ(create_(&n), FT_OK);
  EXPECT_EQ(n, 1u);
}

TEST_F(FtdiTest, SeveralThreadsWorkAtOnce) {
  std::vector<TSimDevice> devices;
  for (int i = 0; i < 4; ++i) devices.push_back(Device(scFtdi, std::to_string(100 + i)));
  Use(devices);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 4; ++i) {
    // Each thread owns one device and handle. Even threads request the version (24-byte reply) and
    // odd threads the processor id (18-byte reply), with a listing every tenth round while the
    // handles are open. All 4 × 50 = 200 replies must carry code 0x80.
    threads.emplace_back([&, i] {
      FT_HANDLE h = Open(std::to_string(100 + i));
      for (int k = 0; k < 50; ++k) {
        const auto frame = i % 2 == 0 ? Frame(cmdReadFirmwareVersion) : Frame(cmdReadProcessorId);
        if (Write(h, frame) != FT_OK) break;
        const auto reply = Read(h, i % 2 == 0 ? 24 : 18);
        if (reply.size() >= 14 && ReadHeader(reply.data()).Code == 0x80) ++good;
        if (k % 10 == 0) Listing();
      }
      close_(h);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 200);
}

// ---- USB library ----

TLibrary& UsbLibrary() {
  // Opened once per process like the FTDI library and reset by the same TearDown.
  static TLibrary lib(VLFW_SIM_VLUSB_PATH);
  return lib;
}

class UsbTest : public DriverLibTest {
 protected:
  void SetUp() override {
    auto& lib = UsbLibrary();
    list_ = lib.Get<KS_GetListDevices_t>("KS_GetListDevices");
    open_ = lib.Get<KS_OpenDevice_t>("KS_OpenDevice");
    close_ = lib.Get<KS_CloseDevice_t>("KS_CloseDevice");
    read_ = lib.Get<KS_ReadNotTimeOut_t>("KS_ReadNotTimeOut");
    write_ = lib.Get<KS_Write_t>("KS_Write");
    timeouts_ = lib.Get<KS_SetTimeouts_t>("KS_SetTimeouts");
    // Only looked up, so a library lacking KS_Purge fails the test.
    lib.Get<KS_Purge_t>("KS_Purge");
  }
  void Use(const std::vector<TSimDevice>& devices) { DriverLibTest::Use(UsbLibrary(), devices); }
  // The write must return status 0 and take every byte. One read of up to 1024 bytes follows; its
  // status is ignored and the result is cut to what arrived, so an empty vector means no reply was
  // there.
  std::vector<uint8_t> Exchange(KS_HANDLE h, const std::vector<uint8_t>& frame) {
    uint32_t written = 0;
    EXPECT_EQ(write_(h, frame.data(), static_cast<uint32_t>(frame.size()), &written), 0u);
    EXPECT_EQ(written, frame.size());
    std::vector<uint8_t> buffer(1024);
    uint32_t got = 0;
    read_(h, buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
    buffer.resize(got);
    return buffer;
  }

  KS_GetListDevices_t list_;
  KS_OpenDevice_t open_;
  KS_CloseDevice_t close_;
  KS_ReadNotTimeOut_t read_;
  KS_Write_t write_;
  KS_SetTimeouts_t timeouts_;
};

TEST_F(UsbTest, ListingGivesTwentyFiveByteRecords) {
  auto a = Device(scUsb, "5001");
  a.UsbId = 7;
  Use({a, Device(scFtdi, "1"), Device(scUsb, "VL-TEST-SERIAL-OVERLONG")});
  uint32_t count = 5;
  // With a null buffer the call only reports how many records there are: the two scUsb devices.
  ASSERT_EQ(list_(kListAll, nullptr, &count), 0u);
  ASSERT_EQ(count, 2u);
  // The 0xEE fill means any byte the call leaves unwritten stays visibly different from zero.
  std::vector<uint8_t> records(count * kRecordSize, 0xEE);
  ASSERT_EQ(list_(kListAll, records.data(), &count), 0u);
  ASSERT_EQ(count, 2u);
  // Each kRecordSize record holds the USB id as a u16 at offset 2 and the serial text from offset
  // 4.
  EXPECT_EQ(GetU16(records.data() + 2), 7);
  EXPECT_STREQ(reinterpret_cast<const char*>(records.data() + 4), "5001");
  const uint8_t* second = records.data() + kRecordSize;
  EXPECT_NE(GetU16(second + 2), 7);  // assigned, distinct
  // The 23-character serial comes back cut to its first 20 characters and terminated inside the
  // record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 4)), "VL-TEST-SERIAL-OVERL");
  // A buffer for one record gets one.
  count = 1;
  std::vector<uint8_t> one(kRecordSize);
  ASSERT_EQ(list_(kListAll, one.data(), &count), 0u);
  EXPECT_EQ(count, 1u);
}

TEST_F(UsbTest, OpenWriteReadClose) {
  auto a = Device(scUsb, "5001");
  a.UsbId = 7;
  auto slow = Device(scUsb, "5002");
  slow.UsbId = 8;
  slow.Faults.DelayMs = 600000;
  Use({a, slow});
  KS_HANDLE h = nullptr;
  // Id 8 belongs to 5002, so pairing it with serial 5001 is refused and the handle stays null: the
  // id and the serial must name the same device.
  EXPECT_NE(open_(8, "5001", &h), 0u);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(open_(7, "5001", &h), 0u);
  ASSERT_NE(h, nullptr);
  KS_HANDLE again = nullptr;
  // A device that is already open cannot be opened a second time.
  EXPECT_NE(open_(7, "5001", &again), 0u);
  timeouts_(h, 500, 200);
  EXPECT_EQ(PayloadText(Exchange(h, Frame(cmdReadFirmwareVersion))), "VLKS-8.50");
  // Close takes the handle's address and clears it.
  EXPECT_EQ(close_(&h), 0u);
  EXPECT_EQ(h, nullptr);
  // Nothing has come yet: the read returns at once with nothing.
  KS_HANDLE s = nullptr;
  ASSERT_EQ(open_(8, "5002", &s), 0u);
  EXPECT_TRUE(Exchange(s, Frame(cmdReadFirmwareVersion)).empty());
  EXPECT_EQ(close_(&s), 0u);
  uint32_t got = 7;
  uint8_t byte = 0;
  // s was cleared by close, so this read fails and resets got from 7 to 0.
  EXPECT_NE(read_(s, &byte, 1, &got), 0u);
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace vlfw::sim
