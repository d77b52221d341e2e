// vtracker-serial as a separate process on a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "protocol/envelope.h"
#include "sim/bench.h"
#include "sim_test_util.h"

extern char** environ;

namespace vlfw::sim {
namespace {

using test::Frame;

constexpr int kSafetyNetMs = 20000;

std::vector<uint8_t> Request(uint8_t command, const std::vector<uint8_t>& payload) {
  const auto env = WrapEnvelope(command, payload.data(), payload.size());
  return {env->Bytes.begin(), env->Bytes.begin() + static_cast<ptrdiff_t>(env->Length)};
}

class SerialHostTest : public ::testing::Test {
 protected:
  void Spawn(std::vector<std::string> args) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), VLFW_SIM_SERIAL_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The first line is the terminal's path.
    std::string path;
    char c = 0;
    while (path.size() < 256) {
      pollfd p{out[0], POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, kSafetyNetMs), 1);
      ASSERT_EQ(read(out[0], &c, 1), 1);
      if (c == '\n') break;
      path += c;
    }
    close(out[0]);
    port_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(port_, 0) << path;
    termios tio{};
    tcgetattr(port_, &tio);
    cfmakeraw(&tio);
    tcsetattr(port_, TCSANOW, &tio);
  }
  // SIGTERM and the exit status.
  int Stop() {
    if (port_ >= 0) close(port_);
    port_ = -1;
    int status = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return status;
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
      if (held.size() >= 7 && GetU16(held.data() + 5) == held.size()) break;
    }
    return held;
  }
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& frame) {
    Send(Request(kEnvData, frame));
    const auto env = ReadEnvelope();
    EXPECT_TRUE(CheckEnvelope(env.data(), env.size()));
    return env.size() > 14 ? std::vector<uint8_t>(env.begin() + 12, env.end() - 2)
                           : std::vector<uint8_t>{};
  }

  test::TTempDir dir_;
  pid_t pid_ = -1;
  int port_ = -1;
};

TEST_F(SerialHostTest, QuickDeviceAnswersTheSerialNumberRequest) {
  Spawn({"--serial", "4242", "--mode", "application"});
  Send({0x00, 0x13, 0xFE});  // noise first
  Send({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0B, 0x00, 0x00, 0x0A, 0x17, 0xFF});
  const auto reply = ReadEnvelope();
  ASSERT_EQ(reply.size(), 18u);
  EXPECT_TRUE(CheckEnvelope(reply.data(), reply.size()));
  EXPECT_EQ(reply[7], 0x0A);
  EXPECT_EQ(GetU32(reply.data() + 12), 4242u);
  EXPECT_EQ(WEXITSTATUS(Stop()), 0);
}

TEST_F(SerialHostTest, BenchDeviceIsUpdatedOverTheLineAndKeepsItsImage) {
  TSimDevice d;
  d.Channel = scCom;
  d.Serial = "77";
  d.Mode = smApplication;
  d.ReenumerateMs = 0;
  TSimDevice other = d;
  other.Serial = "78";
  ASSERT_TRUE(WriteBench(dir_.File("bench.json"), {dir_.File("out"), {other, d}}));
  Spawn({"--bench", dir_.File("bench.json"), "--serial", "77", "--pace"});
  Send({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0xEF, 0x60, 0xC9});
  ASSERT_EQ(ReadEnvelope().size(), 14u);
  ASSERT_EQ(GetU16(Exchange(Frame(cmdEraseSectorAlt, 10, 0xA000)).data() + 4), 0x80);
  const auto part = Frame(cmdWritePartAlt, 10, 0xA000, std::vector<uint8_t>(512, 0xA5));
  for (size_t at = 0; at < part.size(); at += kEnvelopeMaxPayload) {
    const size_t n = std::min(kEnvelopeMaxPayload, part.size() - at);
    Send(Request(kEnvData, {part.begin() + at, part.begin() + at + n}));
  }
  const auto env = ReadEnvelope();
  ASSERT_EQ(env.size(), 28u);
  EXPECT_EQ(GetU16(env.data() + 12 + 4), 0x80);
  EXPECT_EQ(WEXITSTATUS(Stop()), 0);
  EXPECT_EQ(ReadFlash(dir_.File("out"), d).Slice(0xA000, 512), std::vector<uint8_t>(512, 0xA5));
  const auto log = ReadTranscript(dir_.File("out"), "77");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Envelope, 0xEF);
  EXPECT_EQ(log[2].Length, 526u);
}

TEST_F(SerialHostTest, NoiseDoesNotStopIt) {
  Spawn({"--serial", "9"});
  std::vector<uint8_t> noise(64 * 1024);
  uint32_t x = 12345;
  for (auto& b : noise) {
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
  for (int i = 0; i < 64 && !answered; ++i) {
    const auto env = ReadEnvelope();
    if (env.empty()) break;
    answered =
        env.size() == 18 && CheckEnvelope(env.data(), env.size()) && GetU32(env.data() + 12) == 9;
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(WEXITSTATUS(Stop()), 0);
}

TEST_F(SerialHostTest, ABabblingDeviceNeverStops) {
  TSimDevice d;
  d.Channel = scCom;
  d.Faults.Garbage = true;
  ASSERT_TRUE(WriteBench(dir_.File("bench.json"), {"", {d}}));
  Spawn({"--bench", dir_.File("bench.json")});
  size_t received = 0;
  uint8_t buffer[1024];
  while (received < 16 * 1024) {
    pollfd p{port_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kSafetyNetMs), 1);
    const ssize_t n = read(port_, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    received += static_cast<size_t>(n);
  }
  EXPECT_EQ(WEXITSTATUS(Stop()), 0);
}

TEST_F(SerialHostTest, RefusesAMissingDevice) {
  ASSERT_TRUE(WriteBench(dir_.File("bench.json"), {"", {}}));
  pid_t pid = -1;
  std::string exe = VLFW_SIM_SERIAL_PATH, bench = dir_.File("bench.json");
  std::vector<char*> argv = {exe.data(), const_cast<char*>("--bench"), bench.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace vlfw::sim
