#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/device_result.h"
#include "cli/run_image.h"
#include "cli/session.h"

namespace vlfw {

// One `vlfw update`: the controller's events in, the summary and the exit code out.
class TUpdateRun {
 public:
  explicit TUpdateRun(TSession& session)
      : s_(session),
        ctl_(*session.Controller),
        named_(session.Args.Serials.begin(), session.Args.Serials.end()) {}

  int Run();

 private:
  bool Targeted(int32_t serial) const { return named_.empty() || named_.count(serial) > 0; }
  bool Finished(int32_t serial) const;
  bool AllNamedSeen() const;
  // Named devices never seen, once the first scan and the re-enumeration grace have passed.
  std::vector<int32_t> Missing() const;
  // Something is still to be found: the first scan, a device re-enumerating into its
  // bootloader, or a named device not seen yet.
  bool Awaiting() const {
    return !scanned_ || !pending_.empty() || !verifying_.empty() || !AllNamedSeen() ||
           !unidentified_.empty() || ComAgain();
  }
  // The COM port answered no pass yet, and has passes left.
  bool ComAgain() const {
    return s_.Args.Com && results_.empty() && emptyComPasses_ > 0 &&
           emptyComPasses_ < kIdentifyPasses;
  }

  // The controller's events.
  bool ShouldWrite(const TDevEntry& e) const;
  void DeviceRegistered(const TDevEntry& e);
  void UpdateFinished(const TDevEntry& e, const TWriteThread& t);
  void ScanEnded();
  // A pass failed to identify a listed device.
  void IdentificationFailed(int32_t serial, TScanOutcome outcome);
  // After each pass: devices it did not identify get another, or their result once they had all.
  void CountIdentifyPasses();
  // --verify: the device identified again after its update.
  void ReadBack(const TDevEntry& e);
  void Rescan();
  bool Done() const;
  // The first SIGINT or SIGTERM: every running update stops between sectors.
  void Interrupt();

  // Appends the device's line to the --report file once its result is known.
  void Report(int32_t serial, TDeviceResult& r, std::string_view resultText) {
    image_.Report(serial, r, resultText, interrupted_);
  }
  void ReportTheRest();

  int ExitCode(bool inTime) const;
  std::string ResultText(int32_t serial, const TDeviceResult& r) const {
    return vlfw::ResultText(r, serial, interrupted_, ctl_.ImageVersion.VersionText());
  }
  void PrintSummary(int code) const;

  TSession& s_;
  TController& ctl_;
  const std::set<int32_t> named_;
  std::map<int32_t, TDeviceResult> results_;
  // Listed devices not identified yet -> passes failed so far, and the last pass's outcome.
  std::map<int32_t, std::pair<int, TScanOutcome>> unidentified_;
  std::map<int32_t, TScanOutcome> failedThisPass_;
  bool registeredThisPass_ = false;
  int emptyComPasses_ = 0;                 // passes in a row in which the COM port gave no device
  std::map<int32_t, uint64_t> pending_;    // told to start the bootloader -> since when
  std::map<int32_t, uint32_t> forgotten_;  // pending, record forgotten -> scans_ at that time
  // --verify: updated devices whose version is still to be read back -> (since, scans_ then).
  std::map<int32_t, std::pair<uint64_t, uint32_t>> verifying_;
  uint32_t scans_ = 0;  // scans ended
  bool scanned_ = false;
  uint64_t firstScanEndMs_ = 0;
  bool interrupted_ = false;
  TRunImage image_{s_};
  std::unique_ptr<IOneShotTimer> rescanTimer_;
};

}  // namespace vlfw
