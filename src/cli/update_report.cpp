// The update run's --report lines.
#include "cli/update_run.h"

namespace vlfw {

void TUpdateRun::ReportTheRest() {
  for (auto& [serial, r] : results_) Report(serial, r, ResultText(serial, r));
  for (int32_t serial : Missing()) {
    TDeviceResult missing = NotFoundResult();
    Report(serial, missing, ResultText(serial, missing));
  }
}

}  // namespace vlfw
