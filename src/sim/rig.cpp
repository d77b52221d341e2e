/*
 * Gives each channel the name the rig file uses for it, or "?" for an unknown value.
 */
#include "sim/rig.h"

namespace vlfw::sim {

const char* ChannelName(TSimChannel channel) {
  switch (channel) {
    case scFtdi:
      return "ftdi";
    case scUsb:
      return "usb";
    case scCom:
      return "com";
  }
  return "?";
}

}  // namespace vlfw::sim
