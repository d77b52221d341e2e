/*
 * Walks class/tty in a sysfs tree, keeps the ttys whose device is bound to the named driver, and
 * reads USB attributes from their nearest ancestors. Describe resolves and checks each entry,
 * AncestorWith climbs toward the canonical root, ReadAttribute and Number turn files into text and
 * numbers, and NaturalLess orders the result. Paths are checked against the root after links are
 * resolved.
 */
#include "platform/usb_tty_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <charconv>
#include <filesystem>
#include <optional>

namespace vlfw {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute as text without surrounding white space; nullopt when it is not a readable
// regular file. Never blocks: a FIFO planted in a test tree is refused, not waited on.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  // O_NONBLOCK keeps open from waiting on a FIFO; O_NOCTTY keeps a tty node from becoming the
  // controlling terminal.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[kMaxAttributeBytes];
    size_t got = 0;
    for (;;) {
      ssize_t n = ::read(fd, buffer + got, sizeof(buffer) - got);
      // Reads until end of file or a full buffer: a 300-byte file keeps its first 255 bytes.
      if (n > 0 && (got += static_cast<size_t>(n)) < sizeof(buffer)) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n >= 0) text.emplace(buffer, strnlen(buffer, got));  // a C string: ends at a NUL
      break;
    }
  }
  ::close(fd);
  if (!text) return text;
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  // Surrounding white space, such as a trailing newline, is trimmed: "1a\n" becomes "1a".
  text->erase(std::find_if(text->rbegin(), text->rend(), notSpace).base(), text->end());
  text->erase(text->begin(), std::find_if(text->begin(), text->end(), notSpace));
  return text;
}

template <typename T>
T Number(const std::optional<std::string>& text, int base, T fallback) {
  // The whole text must parse in `base`: "1a" in base 16 gives 26, while "1x", or "10000" in base
  // 16 for uint16_t (65536), gives the fallback.
  if (!text || text->empty()) return fallback;
  T value{};
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value, base);
  return ec == std::errc() && ptr == end ? value : fallback;
}

bool Within(const fs::path& path, const fs::path& root) {
  // Whole components are compared, so /sys/devices is within /sys but /sysfs is not.
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// The nearest ancestor of `from` (not itself) inside `root` that holds `attribute`.
std::optional<fs::path> AncestorWith(const fs::path& from, const fs::path& root,
                                     const char* attribute) {
  std::error_code ec;
  // Starts at the parent and stops before the root itself, so the root's own attributes are never
  // read.
  for (fs::path dir = from.parent_path(); Within(dir, root) && dir != root;
       dir = dir.parent_path()) {
    if (fs::is_regular_file(dir / attribute, ec)) return dir;
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

// Names with numbers compared as numbers: "ttyUSB2" < "ttyUSB10".
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      // Leading zeros are dropped, so runs compare by length, then digit by digit: 10 beats 9, and
      // 007 ties with 7.
      std::string_view na(a.data() + i, ie - i), nb(b.data() + j, je - j);
      while (na.size() > 1 && na[0] == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb[0] == '0') nb.remove_prefix(1);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // Once one name is used up, the shorter rest is less; on equal rests the whole strings decide,
  // so "tty007" sorts before "tty7" and the order stays strict.
  return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
}

std::optional<TUsbTty> Describe(const fs::directory_entry& entry, const fs::path& root,
                                std::string_view driver) {
  std::error_code ec;
  TUsbTty tty;
  tty.Name = entry.path().filename().string();
  if (tty.Name.empty() || tty.Name == "." || tty.Name == "..") return std::nullopt;
  // The device link is resolved before the root check, so a link leading out of the tree is
  // refused.
  const fs::path port = fs::canonical(entry.path() / "device", ec);
  if (ec || !Within(port, root) || !fs::is_directory(port, ec)) return std::nullopt;
  const fs::path bound = fs::read_symlink(port / "driver", ec);
  // Only the last component of the driver link is compared with `driver`.
  if (ec || bound.filename() != driver) return std::nullopt;

  if (auto interface = AncestorWith(port, root, "bInterfaceNumber")) {
    // bInterfaceNumber is read as hex, while bNumInterfaces below is read as decimal.
    tty.Interface = Number<int>(ReadAttribute(*interface / "bInterfaceNumber"), 16, -1);
  }
  if (auto device = AncestorWith(port, root, "idVendor")) {
    tty.UsbDevice = device->string();
    tty.Vendor = Number<uint16_t>(ReadAttribute(*device / "idVendor"), 16, 0);
    tty.Product = Number<uint16_t>(ReadAttribute(*device / "idProduct"), 16, 0);
    tty.InterfaceCount = Number<int>(ReadAttribute(*device / "bNumInterfaces"), 10, 0);
    tty.ProductText = ReadAttribute(*device / "product").value_or("");
    tty.SerialText = ReadAttribute(*device / "serial").value_or("");
    tty.Bus = Number<uint32_t>(ReadAttribute(*device / "busnum"), 10, 0);
    tty.PortPath = ReadAttribute(*device / "devpath").value_or("");
  }
  return tty;
}

}  // namespace

std::vector<TUsbTty> ListUsbTtys(const std::string& sysfsRoot, std::string_view driver) {
  std::vector<TUsbTty> ttys;
  std::error_code ec;
  const fs::path root = fs::canonical(sysfsRoot, ec);
  // An unresolvable root gives an empty list, as does a missing class/tty, whose iterator sets ec.
  if (ec) return ttys;
  fs::directory_iterator it(root / "class" / "tty", ec);
  size_t seen = 0;
  // seen counts rejected entries too, so at most kMaxTtyEntries entries are examined; an error
  // while stepping ends the walk, keeping what was found.
  for (; !ec && it != fs::directory_iterator() && seen < kMaxTtyEntries; it.increment(ec), ++seen) {
    if (auto tty = Describe(*it, root, driver)) ttys.push_back(std::move(*tty));
  }
  std::sort(ttys.begin(), ttys.end(),
            [](const TUsbTty& a, const TUsbTty& b) { return NaturalLess(a.Name, b.Name); });
  return ttys;
}

}  // namespace vlfw
