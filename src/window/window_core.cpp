#include "window/window_core.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <utility>

#include "control/controller.h"
#include "device/options.h"
#include "window/texts.h"

namespace vlfw {

TWindowCore::TWindowCore(IWindowView& view, TController& controller, TOptions& options,
                         IMainThread& mainThread,
                         std::function<std::vector<std::string>()> listPorts)
    : view_(view),
      controller_(controller),
      options_(options),
      main_(mainThread),
      listPorts_(std::move(listPorts)) {}

TWindowCore::~TWindowCore() = default;

void TWindowCore::BoxChanged(TBox box, bool checked) {
  switch (box) {
    case bxAutoWrite:
      options_.AutoWrite = checked;
      break;
    case bxWriteLogToFile:
      options_.WriteLogToFile = checked;
      break;
    case bxStartApp:
      options_.StartApp = checked;
      break;
    case bxDisableFtdi:
      options_.DisableFtdi = checked;
      break;
    case bxNeedComPort:
      options_.NeedComPort = checked;
      view_.SetComPortEnabled(checked);
      break;
    case bxAutoClose:
      options_.AutoClose = checked;
      break;
    case bxExternFirmware:
      controller_.cbExternFirmwareClick(checked);
      ShowFileControls();
      break;
    case bxStartLoader:
      options_.StartLoader = checked;
      break;
    case bxCount:
      break;
  }
}

void TWindowCore::ShowFileControls() {
  view_.SetFileControlsVisible(controller_.ExternalFirmware && !controller_.FileFromCommandLine);
}

void TWindowCore::HoldAutoWriteForMissingImages() {
  // A station told to write a file that is not there must not write the carried image (or the
  // last one) instead.
  if (commandLine_.MissingImages.empty()) return;
  autoWriteHeld_ = true;
  view_.SetChecked(bxAutoWrite, false);
  for (const std::string& path : commandLine_.MissingImages) {
    controller_.Log().LogText(lkError, fmt::format(fmt::runtime(wtext::kMissingImageOff), path));
  }
}

void TWindowCore::ReportUnwritableSettings(const std::string& path) {
  const std::string text = fmt::format(fmt::runtime(wtext::kUnableToWrite), path);
  if (view_.Checked(bxAutoWrite) || view_.Checked(bxAutoClose) || commandLine_.AutoCloseSwitch ||
      commandLine_.AutoWriteSwitch) {
    controller_.Log().LogText(lkError, text);
  } else {
    view_.ShowError(std::string(wtext::kProductTitle.Get()), text);
  }
}

bool TWindowCore::UserMayClose() {
  // Stopped devices must be written again: the user's close while devices are being written asks
  // first. A close already under way does not ask again.
  if (controller_.Closing() || controller_.UpdatesRunning() == 0) return true;
  const std::string text =
      fmt::format(fmt::runtime(wtext::kStopUpdatesQuestion), controller_.UpdatesRunning());
  return view_.Ask(std::string(wtext::kProductTitle.Get()), text, std::string(wtext::kYes.Get()),
                   std::string(wtext::kNo.Get()));
}

std::string SummaryText(const TDeviceSummary& summary) {
  std::string text = fmt::format(fmt::runtime(wtext::kDeviceSummary), summary.Updating,
                                 summary.Done, summary.Failed);
  if (!summary.FailedAndGone.empty()) {
    text +=
        fmt::format(fmt::runtime(wtext::kFailedAndGone), fmt::join(summary.FailedAndGone, ", "));
  }
  return text;
}

bool SummaryVisible(const TDeviceSummary& summary) {
  return summary.Panels > 0 || !summary.FailedAndGone.empty();
}

void TWindowCore::ShowSummary(const TDeviceSummary& summary) {
  view_.ShowSummaryLine(SummaryVisible(summary), SummaryText(summary));
}

void TWindowCore::FillComPortList() {
  view_.ShowComPorts(listPorts_());
}

void TWindowCore::RefillComPortsInBackground() {
  // Listing takes tens of milliseconds (udev); a change while a listing runs lists once more
  // after it.
  if (listingPorts_) {
    portsChangedMeanwhile_ = true;
    return;
  }
  listingPorts_ = true;
  auto ports = std::make_shared<std::vector<std::string>>();
  portLister_.Start([this, ports] { *ports = listPorts_(); },
                    [this, ports] { main_.Post([this, ports] { ComPortsListed(*ports); }); });
}

void TWindowCore::ComPortsListed(const std::vector<std::string>& ports) {
  listingPorts_ = false;
  view_.ShowComPorts(ports);
  if (std::exchange(portsChangedMeanwhile_, false)) RefillComPortsInBackground();
}

}  // namespace vlfw
