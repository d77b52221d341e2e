#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "control/view.h"

namespace vlfw {

// The controller's view on a terminal: log lines as text (or JSON lines), one progress line per
// device redrawn in place on a terminal, plain percentages every 10 % elsewhere.
class TConsoleView final : public IView {
 public:
  TConsoleView(std::FILE* out, bool json, bool interactive);

  // Log lines are written as they come and flushed (and the progress line redrawn) once a batch
  // is done.
  void AppendLogLine(TLogKind kind, const std::string& line) override;
  void LogLinesDone() override;
  void SetImageLabels(const std::string&, const std::string&) override {}
  void SetRecentFiles(const std::vector<std::string>&) override {}
  std::unique_ptr<IDevicePanel> CreatePanel(int top, const std::string& serialText,
                                            const std::string& firmwareText,
                                            const std::string& bootloaderText,
                                            std::function<void()> onUpdateClick) override;
  void SetDevPanelMinHeight(int) override {}
  void ShowErrorBox(const std::string& text) override;
  void CloseWindow() override {}

  // One JSON object on its own line (JSON mode) — the caller builds it.
  void Event(const std::string& jsonLine);
  // Plain text between the progress lines: cleared before, redrawn after.
  void Print(const std::string& text);
  // Clears the progress line before other output, and redraws it after.
  void ClearProgress();
  void DrawProgress();
  bool Interactive() const { return interactive_; }

 private:
  class TPanel;
  friend class TPanel;

  std::FILE* out_;
  bool json_;
  bool interactive_;
  bool progressShown_ = false;
  std::map<std::string, int> progress_;  // serial text -> percent, for devices being updated
};

}  // namespace vlfw
