/*
 * Tests TSerialPort against a pseudo-terminal pair: the port opens the slave side, while the test
 * reads line settings and moves bytes through the master. Open must leave the line raw at 115200
 * 8N1, hold it exclusively until Close, and refuse anything that is not a terminal. Read returns
 * what has arrived, up to the capacity asked for, and 0 on silence, on a closed port or after the
 * master hangs up.
 */
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <numeric>

#include "support/pty_pair.h"

namespace vlfw {
namespace {

using test::TPtyPair;

// The bytes count up from first and wrap past 255 (300 bytes wrap once), so a lost or reordered
// byte shows up.
std::vector<uint8_t> Pattern(size_t count, uint8_t first = 0) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Everything a Read delivers until `count` bytes are in (a read may return fewer).
std::vector<uint8_t> ReadUntil(TSerialPort& port, size_t count) {
  std::vector<uint8_t> got;
  // The loop is capped at 500 reads, so a port that keeps returning zero ends with a short result
  // instead of hanging.
  for (int reads = 0; got.size() < count && reads < 500; ++reads) {
    uint8_t buffer[256];
    // Each read asks for no more than is still missing, so bytes beyond count stay queued for the
    // next call.
    size_t n = port.Read(buffer, std::min(sizeof(buffer), count - got.size()));
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

TEST(SerialPort, OpensAPseudoTerminalRawAt115200With8N1) {
  TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  EXPECT_TRUE(port.IsOpen());

  termios tio{};  // the master reports the slave's settings
  ASSERT_EQ(tcgetattr(pty.Master(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), speed_t{B115200});
  EXPECT_EQ(cfgetispeed(&tio), speed_t{B115200});
  EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t{CS8});
  // No parity, one stop bit and no hardware flow control are expected, and CLOCAL must be set to
  // ignore the modem lines.
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
  // Raw input: no line editing, echo or signal characters.
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // No software flow control, and carriage returns are not translated.
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST(SerialPort, IsExclusiveWhileOpenAndFreeAfterClose) {
  TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  TSerialPort first, second;
  ASSERT_TRUE(first.Open(pty.SlavePath()));
  // The second Open fails while the first holds the slave. After Close, the same path opens again.
  EXPECT_FALSE(second.Open(pty.SlavePath()));
  first.Close();
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(second.Open(pty.SlavePath()));
}

TEST(SerialPort, RefusesWhatIsNotATerminal) {
  char file[] = "/tmp/vlfw_serial_XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  // The cases are an empty path, a missing path, /dev/null (a device but not a terminal) and a
  // regular temporary file.
  for (const std::string& path : {std::string(), std::string("/nonexistent/tty"),
                                  std::string("/dev/null"), std::string(file)}) {
    TSerialPort port;
    EXPECT_FALSE(port.Open(path)) << path;
    EXPECT_FALSE(port.IsOpen());
  }
  std::remove(file);
}

TEST(SerialPort, WritesEveryByteAndReadsWhatCame) {
  TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));

  auto out = Pattern(300);
  // Write reports the number of bytes written, and all 300 must go out in this single call.
  EXPECT_EQ(port.Write(out.data(), out.size()), out.size());
  EXPECT_EQ(pty.Read(out.size()), out);

  auto in = Pattern(40, 7);
  pty.Write(in);
  EXPECT_EQ(ReadUntil(port, in.size()), in);
}

TEST(SerialPort, ReadStopsAtCapacityAndKeepsTheRest) {
  TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  auto in = Pattern(30);
  pty.Write(in);
  // Asking for 10 bytes leaves the other 20 queued, and they arrive whole in the second call.
  auto head = ReadUntil(port, 10);
  auto tail = ReadUntil(port, 20);
  EXPECT_EQ(head, std::vector<uint8_t>(in.begin(), in.begin() + 10));
  EXPECT_EQ(tail, std::vector<uint8_t>(in.begin() + 10, in.end()));
}

TEST(SerialPort, NothingToReadOrAClosedPortGivesZero) {
  TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  TSerialPort port;
  uint8_t buffer[16];
  EXPECT_EQ(port.Read(buffer, sizeof(buffer)), 0u);  // not open
  EXPECT_EQ(port.Write(buffer, sizeof(buffer)), 0u);
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  EXPECT_EQ(port.Read(buffer, sizeof(buffer)), 0u);  // silence
  pty.CloseMaster();                                 // the line goes away
  // After the master closes, Read still gives 0 rather than data or an error.
  EXPECT_EQ(port.Read(buffer, sizeof(buffer)), 0u);
}

}  // namespace
}  // namespace vlfw
