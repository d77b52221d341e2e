// vtracker-serial as a separate process on a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "protocol/envelope.h"
#include "sim/rig.h"
#include "sim_test_util.h"
#include "support/process.h"

namespace vlfw::sim {
namespace {

using test::Frame;

// Bounds each wait on the child, so a hang fails a test instead of stalling it.
constexpr int kSafetyNetMs = 20000;

// Copies only the envelope's first Length bytes out of its buffer: the exact bytes a request puts
// on the line.
std::vector<uint8_t> Request(uint8_t command, const std::vector<uint8_t>& payload) {
  const auto env = WrapEnvelope(command, payload.data(), payload.size());
  return {env->Bytes.begin(), env->Bytes.begin() + static_cast<ptrdiff_t>(env->Length)};
}

class SerialHostTest : public testing::Test {
 protected:
  // Reads the terminal's path from the child's first output line and opens it; a failed assertion
  // returns early, leaving port_ at -1.
  void Spawn(std::vector<std::string> args) {
    args.insert(args.begin(), VLFW_SIM_SERIAL_PATH);
    child_ =
        std::make_unique<vlfw::test::TChild>(std::move(args), std::vector<std::string>{}, false);
    ASSERT_TRUE(child_->Started());
    // The first line is the terminal's path.
    const std::optional<std::string> path = child_->ReadLineWithin(kSafetyNetMs);
    ASSERT_TRUE(path.has_value());
    port_ = open(path->c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(port_, 0) << *path;
    termios tio{};
    tcgetattr(port_, &tio);
    // Raw mode passes every byte unchanged, so 0x0A or 0x13 inside envelopes and noise are neither
    // translated nor taken as flow control.
    cfmakeraw(&tio);
    tcsetattr(port_, TCSANOW, &tio);
  }
  // SIGTERM; the exit code (128 + the signal when killed).
  int Stop() {
    // Both are cleared here, so TearDown after a test's own Stop returns -1 and does nothing.
    if (port_ >= 0) close(port_);
    port_ = -1;
    if (child_ == nullptr) return -1;
    const int code = child_->Stop();
    child_.reset();
    return code;
  }
  void TearDown() override { Stop(); }

  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(port_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // One reply envelope, whole; empty when none comes within the safety net.
  std::vector<uint8_t> ReadEnvelope() {
    std::vector<uint8_t> held;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyNetMs);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{port_, POLLIN, 0};
      if (poll(&p, 1, kSafetyNetMs) != 1) break;
      uint8_t b = 0;
      if (read(port_, &b, 1) != 1) break;
      held.push_back(b);
      // Complete once the little-endian length at bytes 5 and 6 equals the bytes held: the serial
      // request carries 11 there and is 11 bytes long. No marker is searched for, so a reply must
      // start the stream.
      if (held.size() >= 7 && GetU16(held.data() + 5) == held.size()) break;
    }
    return held;
  }
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& frame) {
    Send(Request(kEnvData, frame));
    const auto env = ReadEnvelope();
    EXPECT_TRUE(CheckEnvelope(env.data(), env.size()));
    // Payload sits between the 12-byte reply header and the 2-byte CRC: a 28-byte envelope yields
    // 14 bytes; 14 or fewer yield none.
    return env.size() > 14 ? std::vector<uint8_t>(env.begin() + 12, env.end() - 2)
                           : std::vector<uint8_t>{};
  }

  test::TTempDir dir_;
  std::unique_ptr<vlfw::test::TChild> child_;
  int port_ = -1;
};

TEST_F(SerialHostTest, QuickDeviceAnswersTheSerialNumberRequest) {
  Spawn({"--serial", "4242", "--mode", "application"});
  Send({0x00, 0x13, 0xFE});  // noise first
  Send({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0B, 0x00, 0x00, 0x0A, 0x17, 0xFF});
  const auto reply = ReadEnvelope();
  // 12 bytes of header, the 4-byte serial at offset 12, 2 of CRC.
  ASSERT_EQ(reply.size(), 18u);
  EXPECT_TRUE(CheckEnvelope(reply.data(), reply.size()));
  EXPECT_EQ(reply[7], 0x0A);
  EXPECT_EQ(GetU32(reply.data() + 12), 4242u);
  // 0 is an exit code; ending by the signal would give 128 + SIGTERM.
  EXPECT_EQ(Stop(), 0);
}

TEST_F(SerialHostTest, RigDeviceIsUpdatedOverTheLineAndKeepsItsImage) {
  TSimDevice d;
  d.Channel = scCom;
  d.Serial = "77";
  d.Mode = smApplication;
  d.ReenumerateMs = 0;
  TSimDevice other = d;
  other.Serial = "78";
  // The device is second in the rig, so --serial must pick it by number, not position.
  ASSERT_TRUE(WriteRig(dir_.File("rig.json"), {dir_.File("out"), {other, d}}));
  Spawn({"--rig", dir_.File("rig.json"), "--serial", "77", "--pace"});
  Send({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0xEF, 0x60, 0xC9});
  ASSERT_EQ(ReadEnvelope().size(), 14u);
  ASSERT_EQ(GetU16(Exchange(Frame(cmdEraseSectorAlt, 10, 0xA000)).data() + 4), 0x80);
  const auto part = Frame(cmdWritePartAlt, 10, 0xA000, std::vector<uint8_t>(512, 0xA5));
  // The 526-byte part (14-byte header plus 512 data bytes) goes out in envelopes of at most
  // kEnvelopeMaxPayload bytes with no read between them.
  for (size_t at = 0; at < part.size(); at += kEnvelopeMaxPayload) {
    const size_t n = std::min(kEnvelopeMaxPayload, part.size() - at);
    Send(Request(kEnvData, {part.begin() + at, part.begin() + at + n}));
  }
  const auto env = ReadEnvelope();
  ASSERT_EQ(env.size(), 28u);
  EXPECT_EQ(GetU16(env.data() + 12 + 4), 0x80);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(ReadFlash(dir_.File("out"), d).Slice(0xA000, 512), std::vector<uint8_t>(512, 0xA5));
  const auto log = ReadTranscript(dir_.File("out"), "77");
  // Start, erase and the write, whose envelopes are recorded as one 526-byte part.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Envelope, 0xEF);
  EXPECT_EQ(log[2].Length, 526u);
}

TEST_F(SerialHostTest, NoiseDoesNotStopIt) {
  Spawn({"--serial", "9"});
  std::vector<uint8_t> noise(64 * 1024);
  uint32_t x = 12345;
  for (auto& b : noise) {
    // A fixed-seed linear congruential generator: the same 64 KiB every run, sent in 16 writes of
    // 4096.
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  for (size_t at = 0; at < noise.size(); at += 4096) {
    Send({noise.begin() + at, noise.begin() + at + 4096});
  }
  // Whatever the noise provoked, a request after it is still answered.
  const std::vector<uint8_t> serial = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0B,
                                       0x00, 0x00, 0x0A, 0x17, 0xFF};
  Send(serial);
  bool answered = false;
  // Noise may have provoked replies, so up to 64 envelopes are read until the serial reply shows;
  // an empty read means nothing more came.
  for (int i = 0; i < 64 && !answered; ++i) {
    const auto env = ReadEnvelope();
    if (env.empty()) break;
    answered =
        env.size() == 18 && CheckEnvelope(env.data(), env.size()) && GetU32(env.data() + 12) == 9;
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(SerialHostTest, ABabblingDeviceNeverStops) {
  TSimDevice d;
  d.Channel = scCom;
  d.Faults.Garbage = true;
  ASSERT_TRUE(WriteRig(dir_.File("rig.json"), {"", {d}}));
  Spawn({"--rig", dir_.File("rig.json")});
  size_t received = 0;
  uint8_t buffer[1024];
  // 16 KiB must keep arriving with no gap as long as the safety net, and the child must still stop
  // cleanly.
  while (received < 16 * 1024) {
    pollfd p{port_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kSafetyNetMs), 1);
    const ssize_t n = read(port_, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    received += static_cast<size_t>(n);
  }
  EXPECT_EQ(Stop(), 0);
}

// An FTDI tracker behind the kernel's driver follows its plug times in the tree: it appears when
// it arrives (the tty's name on a line), leaves the tree when it is unplugged, and comes back
// under a new tty as a device plugged in again does.
TEST_F(SerialHostTest, FtdiTreeDeviceComesAndGoesByItsPlugTimes) {
  TSimDevice d;
  d.Serial = "77";
  d.ArriveAfterMs = 100;
  d.LeaveAfterMs = 200;
  d.ReplugAfterMs = 100;
  ASSERT_TRUE(WriteRig(dir_.File("rig.json"), {"", {d}}));
  const std::string tree = dir_.File("tree");
  // Its own child rather than Spawn: no port is opened, so TearDown finds nothing to stop.
  vlfw::test::TChild child(
      {VLFW_SIM_SERIAL_PATH, "--ftdi-tree", tree, "--rig", dir_.File("rig.json")}, {}, false);
  const std::optional<std::string> first = child.ReadLineWithin(kSafetyNetMs);
  ASSERT_TRUE(first.has_value());
  const std::optional<std::string> again = child.ReadLineWithin(kSafetyNetMs);
  ASSERT_TRUE(again.has_value());
  // Each arrival prints the tty's name; the replug must bring a different one.
  EXPECT_NE(*first, *again);
  // The first tty left the tree when the device was unplugged.
  EXPECT_FALSE(std::filesystem::exists(tree + "/class/tty/" + *first));
  EXPECT_EQ(child.Stop(), 0);
}

TEST_F(SerialHostTest, RefusesAMissingDevice) {
  ASSERT_TRUE(WriteRig(dir_.File("rig.json"), {"", {}}));
  vlfw::test::TSpawnOptions quiet;
  quiet.DiscardStderr = true;
  vlfw::test::TChild child({VLFW_SIM_SERIAL_PATH, "--rig", dir_.File("rig.json")}, {}, quiet);
  ASSERT_TRUE(child.Started());
  // With no device to serve, the child exits by itself with code 2.
  EXPECT_EQ(child.Wait(), 2);
}

}  // namespace
}  // namespace vlfw::sim
