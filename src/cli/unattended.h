#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace vlfw {

// Exit codes of `vlfw scan` and `vlfw update`.
enum TUnattendedExit : int {
  exOk = 0,              // every targeted device updated (scan: the pass ran)
  exUsage = 1,           // bad arguments, or no driver library and no COM port
  exNoDevice = 2,        // no device to update was found
  exImageRejected = 3,   // the image could not be loaded
  exNotCompatible = 4,   // a device refused the image (and none failed otherwise)
  exUpdateFailed = 5,    // an update failed
  exTimeLimit = 6,       // --timeout passed first
};

int RunScan(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunUpdate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const kScanUsage;
extern const char* const kUpdateUsage;

}  // namespace vlfw
