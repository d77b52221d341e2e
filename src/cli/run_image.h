#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/device_result.h"
#include "cli/session.h"

namespace vlfw {

// The image a run writes, read, checked and pinned once, and the --report lines that name it:
// what `update` and `station` share before and after their devices.
class TRunImage {
 public:
  explicit TRunImage(TSession& session) : s_(session) {}

  // Pins the image (--sha256 checked) and loads it; false after saying why (stderr, the JSON
  // summary and a report line).
  bool Load();
  // Opens the --report file once (when there is one); false after saying why it cannot be
  // written.
  bool ReportWritable();
  // Appends the device's --report line once its result is known; says so when the line could
  // not be written.
  void Report(int32_t serial, TDeviceResult& r, std::string_view resultText, bool interrupted);
  // A --report line could not be written.
  bool ReportLost() const { return reportLost_; }
  const std::string& Sha256() const { return sha256_; }

 private:
  // With --sha256: false (after a message) when the image's digest differs.
  bool Pin();
  bool Parse();
  void Rejected(const std::vector<std::string>& errors);

  TSession& s_;
  bool reportLost_ = false;
  std::string sha256_;
  std::string rejection_;  // vlfw's own word on an image it will not use
};

}  // namespace vlfw
