// vlfw_stamp FILE: writes the self-check digest into FILE's reserved block (after linking and
// after installing, since installing may rewrite the file).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/self_check.h"

// Reads the whole FILE into memory and asks StampImage to write the digest into the block found
// through SelfCheckMarker. It then writes the image back over FILE. A wrong argument count exits
// with 2. An unreadable file, no block or several blocks, or a failed write exits with 1. Because
// the rewrite only follows srStamped, a block count other than one leaves FILE as it was.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vlfw_stamp FILE\n");
    return 2;
  }
  std::vector<uint8_t> image;
  {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "vlfw_stamp: cannot read %s\n", argv[1]);
      return 1;
    }
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto marker = vlfw::SelfCheckMarker();
  switch (vlfw::StampImage(image, marker)) {
    case vlfw::srStamped:
      break;
    case vlfw::srNoMarker:
      std::fprintf(stderr, "vlfw_stamp: %s has no self-check block\n", argv[1]);
      return 1;
    case vlfw::srSeveralMarkers:
      std::fprintf(stderr, "vlfw_stamp: %s has more than one self-check block\n", argv[1]);
      return 1;
  }
  // Truncating rewrites the file in place; the stream is checked after close, so an error during
  // the final flush is also reported.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "vlfw_stamp: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
