// The FTDI backend over the kernel driver's ttys: listing from sysfs-like trees, and the D2XX
// contracts (open by serial, status, read, write, reset, close) over real pseudo-terminals.
#if defined(VLFW_SIM_SERIAL)
#include "device/kernel_ftdi.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "device/listing.h"
#include "fakes.h"
#include "lang/language.h"
#include "sim/ftdi_tree.h"
#include "support/pty_pair.h"

namespace vlfw {
namespace {

namespace fs = std::filesystem;
using namespace d2xx;
using sim::TFtdiTree;
using sim::TFtdiTreeDevice;

class KernelFtdi : public testing::Test {
 protected:
  KernelFtdi() {
    std::string pattern = (fs::temp_directory_path() / "vlfwkftdi-XXXXXX").string();
    root_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    tree_.emplace(root_);
    lib_ = MakeKernelFtdiLibrary(root_, tree_->DevRoot());
    CurrentLanguage = 1;
  }
  ~KernelFtdi() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  sim::TFtdiTreeEntry Add(const TFtdiTreeDevice& device, size_t interfaces = 1) {
    std::vector<std::string> terminals;
    for (size_t i = 0; i < interfaces; ++i) {
      ptys_.push_back(std::make_unique<test::TPtyPair>());
      terminals.push_back(ptys_.back()->SlavePath());
    }
    auto entry = tree_->Add(device, terminals);
    EXPECT_TRUE(entry.has_value());
    return entry.value_or(sim::TFtdiTreeEntry{});
  }

  std::vector<FT_DEVICE_LIST_INFO_NODE> List() {
    DWORD count = 0;
    EXPECT_EQ(lib_->FT_CreateDeviceInfoList(&count), FT_OK);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    DWORD filled = count;
    if (count > 0) {
      EXPECT_EQ(lib_->FT_GetDeviceInfoList(nodes.data(), &filled), FT_OK);
    }
    nodes.resize(filled);
    return nodes;
  }

  FT_HANDLE Open(const char* serial) {
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(lib_->FT_OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    return handle;
  }

  std::string root_;
  std::optional<TFtdiTree> tree_;
  std::unique_ptr<TFtdiLibrary> lib_;
  std::vector<std::unique_ptr<test::TPtyPair>> ptys_;
};

TFtdiTreeDevice Device(std::optional<std::string> product, std::optional<std::string> serial) {
  TFtdiTreeDevice d;
  d.Product = std::move(product);
  d.Serial = std::move(serial);
  return d;
}

TEST_F(KernelFtdi, ListsTheTreeAsD2xxDescribesIt) {
  struct TRow {
    TFtdiTreeDevice Device;
    size_t Interfaces;
    std::vector<std::pair<std::string, std::string>> Nodes;  // description, serial
  };
  TFtdiTreeDevice otherVendor = Device("Velistrom", "2000");
  otherVendor.Vendor = 0x1234;
  TFtdiTreeDevice otherDriver = Device("Velistrom", "3000");
  otherDriver.Driver = "cp210x";
  const std::vector<TRow> rows = {
      {Device("Velistrom", "1001"), 1, {{"Velistrom", "1001"}}},
      {Device("Dual", "FT77"), 2, {{"Dual A", "FT77A"}, {"Dual B", "FT77B"}}},
      {otherVendor, 1, {{"Velistrom", "2000"}}},  // listed; its ID tells the vendor
      {otherDriver, 1, {}},                       // not the FTDI driver's: not listed
      {Device(std::nullopt, "1002"), 1, {}},      // no product string: never a tracker, left out
      {Device("Velistrom", std::nullopt), 1, {{"Velistrom", ""}}},
      {Device("Velistrom", "A1"), 1, {{"Velistrom", "A1"}}},
      // An attribute is a C string: its text ends at the first NUL byte.
      {Device(std::string("\0Velistrom", 10), "1003"), 1, {}},
      {Device(std::string("Veli\0strom", 10), std::string("10\0"
                                                          "04",
                                                          5)),
       1,
       {{"Veli", "10"}}},
  };
  std::vector<std::pair<std::string, std::string>> want;
  for (const TRow& row : rows) {
    Add(row.Device, row.Interfaces);
    want.insert(want.end(), row.Nodes.begin(), row.Nodes.end());
  }
  const auto nodes = List();
  ASSERT_EQ(nodes.size(), want.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i].Description, want[i].first) << i;
    EXPECT_EQ(nodes[i].SerialNumber, want[i].second) << i;
    EXPECT_EQ(nodes[i].Flags, 0u) << i;
  }
  EXPECT_EQ(nodes[0].ID, 0x04036001u);
  EXPECT_EQ(nodes[0].Type, 5u);  // FT232R
  EXPECT_EQ(nodes[3].ID, 0x12346001u);
  EXPECT_EQ(nodes[0].LocId >> 24, 1u);  // bus 1
}

// A two-interface chip whose interface 0 has no tty (held by another driver, say): the one node
// takes its letter from the interface's number, not from its place in the listing.
TEST_F(KernelFtdi, InterfaceLetterComesFromTheInterfaceNumber) {
  const sim::TFtdiTreeEntry dual = Add(Device("Dual", "FT88"), 2);
  ASSERT_EQ(dual.Ttys.size(), 2u);
  fs::remove(fs::path(root_) / "class" / "tty" / dual.Ttys[0]);
  const auto nodes = List();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_STREQ(nodes[0].Description, "Dual B");
  EXPECT_STREQ(nodes[0].SerialNumber, "FT88B");
}

TEST_F(KernelFtdi, LoaderListingTakesTheTrackersOnly) {
  Add(Device("Velistrom", "1001"));
  Add(Device("Velistrom", "A1"));
  Add(Device("Other", "1003"));
  // A device without a product string must not hold the others back: D2XX's empty
  // description means "not ready yet" and makes the listing wait.
  Add(Device(std::nullopt, "1004"));
  test::TFakeLog log;
  test::TFakeClock clock;
  const uint64_t start = clock.now;
  std::vector<std::unique_ptr<TDevEntry>> found;
  EnumFtdiDevices(lib_.get(), clock, log, found);
  EXPECT_EQ(clock.now, start);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->SerialNumber, 1001);
  EXPECT_EQ(found[1]->SerialNumber, -1);
  EXPECT_EQ(found[0]->ChannelKind, ckFtdi);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(KernelFtdi, OddTreesGiveFewerNodesNeverAFailure) {
  Add(Device("Velistrom", "1001"));
  const fs::path classTty = fs::path(root_) / "class/tty";
  // A virtual console (no device link), a link out of the tree, a dangling link, a loop, and
  // an attribute that is a FIFO.
  fs::create_directories(classTty / "tty0");
  fs::create_directories(fs::path(root_) / "outside");
  fs::create_directory_symlink("/", classTty / "ttyS0");
  fs::create_directory_symlink("../../nowhere", classTty / "ttyS1");
  fs::create_directory_symlink("ttyS2", classTty / "ttyS2");
  auto fifoDevice = Add(Device("Velistrom", "1002"));
  const fs::path serialFile = fs::path(fifoDevice.UsbDir) / "serial";
  fs::remove(serialFile);
  ASSERT_EQ(mkfifo(serialFile.c_str(), 0600), 0);
  const auto nodes = List();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_STREQ(nodes[0].SerialNumber, "1001");
  EXPECT_STREQ(nodes[1].SerialNumber, "");  // the FIFO is not read (nor waited on)
}

TEST_F(KernelFtdi, HundredsOfTtysInNumberOrder) {
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(tree_->Add(Device("Velistrom", std::to_string(5000 + i)), {"/dev/null"}));
  }
  const auto nodes = List();
  ASSERT_EQ(nodes.size(), 300u);
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i].SerialNumber, std::to_string(5000 + i)) << i;
  }
}

// Plugging into a tree that is not the system's raises the plug-event hook, as the simulated
// libraries do; after the hook is removed nothing more is called.
TEST_F(KernelFtdi, PlugEventsFromATestTree) {
  ASSERT_NE(lib_->SetChangeCallback, nullptr);
  struct TSeen {
    std::mutex Mu;
    std::condition_variable Cv;
    int Events = 0;
  } seen;
  lib_->SetChangeCallback(
      [](void* context) {
        auto* s = static_cast<TSeen*>(context);
        std::lock_guard lock(s->Mu);
        ++s->Events;
        s->Cv.notify_all();
      },
      &seen);
  auto entry = Add(Device("Velistrom", "1001"));
  {
    std::unique_lock lock(seen.Mu);
    EXPECT_TRUE(seen.Cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.Events > 0; }));
  }
  lib_->SetChangeCallback(nullptr, nullptr);
  std::unique_lock lock(seen.Mu);
  const int before = seen.Events;
  lock.unlock();
  tree_->Remove(entry);
  lock.lock();
  EXPECT_EQ(seen.Events, before);
}

TEST_F(KernelFtdi, OpenWriteStatusReadResetClose) {
  Add(Device("Velistrom", "1001"));
  test::TPtyPair& device = *ptys_.back();
  FT_HANDLE h = Open("1001");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(lib_->FT_SetTimeouts(h, 1000, 200), FT_OK);
  EXPECT_EQ(List()[0].Flags & 1u, 1u);  // shown as opened

  // A second opener is refused while the first holds it, with D2XX's word for that.
  FT_HANDLE second = nullptr;
  EXPECT_EQ(lib_->FT_OpenEx(const_cast<char*>("1001"), FT_OPEN_BY_SERIAL_NUMBER, &second),
            FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(second, nullptr);

  uint8_t out[130];
  for (size_t i = 0; i < sizeof out; ++i) out[i] = static_cast<uint8_t>(i);
  DWORD written = 0;
  ASSERT_EQ(lib_->FT_Write(h, out, sizeof out, &written), FT_OK);
  EXPECT_EQ(written, sizeof out);
  EXPECT_EQ(device.Read(sizeof out), std::vector<uint8_t>(out, out + sizeof out));

  std::vector<uint8_t> reply(20);
  for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(0xA0 + i);
  device.Write(reply);
  DWORD queued = 0, sending = 0, events = 0;
  for (int i = 0; i < 10000 && queued < 20; ++i) {
    ASSERT_EQ(lib_->FT_GetStatus(h, &queued, &sending, &events), FT_OK);
    if (queued < 20) std::this_thread::yield();
  }
  ASSERT_EQ(queued, 20u);
  uint8_t in[14] = {};
  DWORD got = 0;
  ASSERT_EQ(lib_->FT_Read(h, in, sizeof in, &got), FT_OK);
  ASSERT_EQ(got, 14u);
  EXPECT_EQ(std::vector<uint8_t>(in, in + 14),
            std::vector<uint8_t>(reply.begin(), reply.begin() + 14));
  ASSERT_EQ(lib_->FT_GetStatus(h, &queued, &sending, &events), FT_OK);
  EXPECT_EQ(queued, 6u);

  EXPECT_EQ(lib_->FT_ResetDevice(h), FT_OK);  // drops what was queued
  ASSERT_EQ(lib_->FT_GetStatus(h, &queued, &sending, &events), FT_OK);
  EXPECT_EQ(queued, 0u);

  EXPECT_EQ(lib_->FT_Close(h), FT_OK);
  EXPECT_EQ(lib_->FT_Close(h), FT_INVALID_HANDLE);  // a stale handle is refused, not used
  EXPECT_EQ(lib_->FT_GetStatus(h, &queued, &sending, &events), FT_INVALID_HANDLE);
  FT_HANDLE again = Open("1001");  // closing gave the tty back
  EXPECT_NE(again, nullptr);
  lib_->FT_Close(again);
}

TEST_F(KernelFtdi, ReadGivesWhatCameWithinItsTimeout) {
  Add(Device("Velistrom", "1001"));
  FT_HANDLE h = Open("1001");
  ASSERT_NE(h, nullptr);
  lib_->FT_SetTimeouts(h, 30, 200);
  ptys_.back()->Write({1, 2, 3});
  uint8_t in[10] = {};
  DWORD got = 0;
  EXPECT_EQ(lib_->FT_Read(h, in, sizeof in, &got), FT_OK);
  EXPECT_EQ(got, 3u);
  lib_->FT_Close(h);
}

TEST_F(KernelFtdi, OpenFailsForUnknownOrVanishedDevices) {
  auto entry = Add(Device("Velistrom", "1001"));
  Add(Device("Velistrom", "1002"));
  ASSERT_EQ(List().size(), 2u);
  tree_->Remove(entry);  // unplugged between listing and open
  FT_HANDLE h = nullptr;
  EXPECT_EQ(lib_->FT_OpenEx(const_cast<char*>("1001"), FT_OPEN_BY_SERIAL_NUMBER, &h),
            FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(lib_->FT_OpenEx(const_cast<char*>("-1"), FT_OPEN_BY_SERIAL_NUMBER, &h),
            FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(lib_->FT_OpenEx(const_cast<char*>("100"), FT_OPEN_BY_SERIAL_NUMBER, &h),
            FT_DEVICE_NOT_FOUND);  // a prefix of a serial is not that serial
}

TEST_F(KernelFtdi, DeviceGoneWhileOpenFailsEveryCallAtOnce) {
  Add(Device("Velistrom", "1001"));
  FT_HANDLE h = Open("1001");
  ASSERT_NE(h, nullptr);
  lib_->FT_SetTimeouts(h, 600000, 600000);  // a hang would show as a test time-out
  std::thread unplug([&] { ptys_.back()->CloseMaster(); });
  uint8_t in[10];
  DWORD got = 0;
  const FT_STATUS read = lib_->FT_Read(h, in, sizeof in, &got);  // blocks until the hang-up
  unplug.join();
  EXPECT_EQ(read, FT_IO_ERROR);
  EXPECT_EQ(got, 0u);
  DWORD queued = 0, sending = 0, events = 0;
  EXPECT_EQ(lib_->FT_GetStatus(h, &queued, &sending, &events), FT_IO_ERROR);
  uint8_t out[4] = {1, 2, 3, 4};
  DWORD written = 0;
  EXPECT_EQ(lib_->FT_Write(h, out, sizeof out, &written), FT_IO_ERROR);
  EXPECT_EQ(lib_->FT_Close(h), FT_OK);
}

TEST_F(KernelFtdi, OpenLeavesTheLineSpeedAndMakesTheLineRaw) {
  Add(Device("Velistrom", "1001"));
  const std::string slave = ptys_.back()->SlavePath();
  {
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_lflag |= ECHO | ICANON;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
    ::close(fd);
  }
  FT_HANDLE h = Open("1001");
  ASSERT_NE(h, nullptr);
  int fd = ::open(slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);  // as root TIOCEXCL lets this through; non-root skips the check below
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  ::close(fd);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  lib_->FT_Close(h);
}

}  // namespace
}  // namespace vlfw
#endif  // VLFW_SIM_SERIAL
