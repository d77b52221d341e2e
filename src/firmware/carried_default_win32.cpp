// No carried image: the library's default, which the linker takes only for a program that links
// no vlfw_carried object. Keep nothing else in this file, or it would be pulled in regardless.
#include <cstdint>

extern "C" {
extern const uint8_t vlfw_carried_begin[1] = {0};
extern const uint64_t vlfw_carried_size = 0;
}
