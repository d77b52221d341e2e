#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/device_result.h"
#include "cli/run_image.h"
#include "cli/session.h"

namespace vlfw {

class TWriteThread;

// One `vlfw station`: every device plugged in is written once, with one result line and one
// report line, until a stop signal. A plug-in lasts from a device's arrival to its unplugging:
// the restarts the station itself causes (into the bootloader, into the application) do not end
// it.
class TStationRun {
 public:
  explicit TStationRun(TSession& session) : s_(session), ctl_(*session.Controller) {}

  int Run();

 private:
  enum TStage : int {
    psIdentifying,    // listed, not identified yet
    psWaitingLoader,  // told to start its bootloader
    psUpdating,       // its update runs
    psChecking,       // its update failed: still on the bus, or disconnected?
    psVerifying,      // --verify: its version to be read back
    psDone,           // its result is out; attached, never written again
  };
  struct TPlugIn {
    TDeviceResult R;
    TStage Stage = psIdentifying;
    uint64_t SinceMs = 0;      // when the stage began
    uint64_t AwayUntilMs = 0;  // off the bus until then is a restart the station caused
    uint32_t ScansThen = 0;    // psChecking: the first scan that started after the update ended
    int FailedPasses = 0;      // identification passes that failed
    std::optional<TChannelKind> Kind;  // once registered
  };

  // The controller's events.
  bool Writes(const TDevEntry& e) const;
  void DeviceRegistered(const TDevEntry& e);
  void IdentificationFailed(int32_t serial, TScanOutcome outcome);
  void UpdateFinished(const TDevEntry& e, const TWriteThread& t);
  void Listed(const std::vector<int32_t>& serials, const std::vector<TChannelKind>& unlisted);
  // A channel that fails (or works again) is said once.
  void ChannelsListed(const std::vector<TChannelKind>& unlisted);
  void ReadBack(TPlugIn& p, const TDevEntry& e);
  // A current device the COM port's probe sent to its bootloader (before its version could be
  // read) starts its application again, as --start-app would; if it cannot be told, it is said.
  void BackToApplication(int32_t serial, TPlugIn& p);
  // Once a second: the listing that catches changes without a notification, the devices that
  // did not come back, the status line.
  void Tick();
  // A scan soon, unless one runs or is due: restarting the device timer would put off the scan
  // a notification asked for.
  void ScanSoon();
  // Whether a change notification starts the device timer: not while a scan is due already, so
  // the scan comes the timer's time after the first notification of a burst, not the last (one
  // notification after another would put it off without end); the scan that is due lists after
  // the change anyway.
  bool TakesChange() const;
  // The plug-in's one result line and report line.
  void Result(int32_t serial, TPlugIn& p);
  // A device that is no longer attached: when it comes again, it is new.
  void Unplugged(int32_t serial);
  // The controller's record of the device (of its application mode only, if so asked) goes: a
  // scan that lists it identifies it afresh.
  void ForgetRecord(int32_t serial, bool applicationOnly);
  void Interrupt();
  bool Done() const;

  void Start();
  void Status();
  nlohmann::json Counts() const;
  void Totals(int code);
  double PerHour() const;
  size_t Updating() const;

  TSession& s_;
  TController& ctl_;
  TRunImage image_{s_};
  std::map<int32_t, TPlugIn> plugged_;  // serial -> its current plug-in
  std::vector<TChannelKind> down_;      // channels the last scan could not list
  uint32_t scans_ = 0;                  // scans that listed devices
  uint32_t updated_ = 0;
  uint32_t failed_ = 0;
  uint32_t skipped_ = 0;
  bool anyInterrupted_ = false;
  bool interrupted_ = false;
  bool noNewDevices_ = false;  // the report cannot be written: only running devices are finished
  uint64_t startMs_ = 0;
  uint64_t lastResultMs_ = 0;
  std::unique_ptr<IOneShotTimer> tick_;
};

}  // namespace vlfw
