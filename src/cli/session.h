#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "cli/console_view.h"
#include "cli/run_args.h"
#include "control/controller.h"
#include "device/access.h"
#include "device/options.h"
#include "platform/event_loop.h"

namespace vlfw {

// The update run's and the station's clocks for devices they restart.
// A device told to start its bootloader and still registered in its application after this long
// is forgotten, so that the next scan identifies it afresh even without a device-change event.
constexpr uint64_t kReenumerationGraceMs = 2500;
// A device told to start its bootloader (or, at a station, its application) that is not back
// after this long is taken as gone.
constexpr uint64_t kComeBackMs = 6000;
// The listing that catches what came without a device-change notification.
constexpr uint32_t kRelistMs = 1000;

// The pieces both commands share: options, loop, view, devices, controller.
struct TSession {
  TRunArgs Args;
  TOptions Options;
  TEventLoop Loop;
  TConsoleView View;
  std::unique_ptr<IDeviceAccess> Access;
  std::unique_ptr<TController> Controller;

  explicit TSession(TRunArgs args);
  ~TSession();

  // While set and false, device changes start no scan: in update, a device that finished its
  // update and restarted its application must not be sent back to its bootloader; at the
  // station, a scan is due already.
  std::function<bool()> Awaiting;

  // Binds the libraries; false (after a message) when no device can be reached at all.
  bool Bind();

  // A scan listed a device it could not identify.
  bool AnyDeviceSilent = false;

  // Why no device was found, as a word (JSON) and a line for people: the virtual rig could not
  // be loaded, the --com port cannot be opened, something listed or opened never answered, or
  // nothing was listed at all.
  std::pair<std::string, std::string> NothingFound();

  // Says why nothing was found: a JSON event, or a line added to `out`.
  void TellNothingFound(std::string& out);

  // Waits for running workers after a stop request, bounded.
  void Drain();

  // A line between the others: a JSON event, or text (not with --quiet).
  void Note(const nlohmann::json& event, const std::string& text);
  // The second stop signal: the process ends at once (called on the signal thread).
  [[noreturn]] void EndAtOnce() const;
};

// The event of a device a scan identified.
nlohmann::json DeviceJson(const TDevEntry& e);

}  // namespace vlfw
