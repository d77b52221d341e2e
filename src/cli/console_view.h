#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "control/view.h"
#include "platform/terminal.h"

namespace vlfw {

// How vlfw's output looks.
struct TConsoleMode {
  bool Json = false;         // one JSON object per line
  bool Interactive = false;  // stdout is a terminal: progress lines redrawn in place, colours
  bool Verbose = false;      // the "Part p of n" lines too
  bool Quiet = false;        // nothing but the summary (and errors)
};

// The controller's view on a terminal: log lines as text (or JSON lines); on a terminal one
// progress line per device, cut to the terminal's width and redrawn in place (also after the
// terminal was resized); elsewhere plain percentages every 10 %.
class TConsoleView final : public IView {
 public:
  TConsoleView(std::FILE* out, TConsoleMode mode);
  ~TConsoleView() override;
  TConsoleView(const TConsoleView&) = delete;
  TConsoleView& operator=(const TConsoleView&) = delete;

  // Log lines are written as they come and flushed (and the progress line redrawn) once a batch
  // is done.
  void AppendLogLine(TLogKind kind, const std::string& line) override;
  void AppendDeviceLogLine(TLogKind kind, int32_t device, bool detail,
                           const std::string& line) override;
  void LogLinesDone() override;
  void SetImageLabels(const std::string&, const std::string&) override {}
  void SetRecentFiles(const std::vector<std::string>&) override {}
  std::unique_ptr<IDevicePanel> CreatePanel(size_t position, const std::string& serialText,
                                            const std::string& firmwareText,
                                            const std::string& bootloaderText,
                                            std::function<void()> onUpdateClick) override;
  void SetDevPanelMinHeight(int) override {}
  void ShowErrorBox(const std::string& text) override;
  void CloseWindow() override {}

  // One JSON object on its own line (JSON mode).
  void Event(const nlohmann::json& event);
  // Plain text between the progress lines: cleared before, redrawn after.
  void Print(const std::string& text);
  // Text as it is, flushed (the summary).
  void Write(std::string_view text);
  // Clears the progress lines before other output, and redraws them after.
  void ClearProgress();
  void DrawProgress();
  // One status line under the progress lines, on a terminal only (`vlfw station`); empty: none.
  void SetStatusLine(std::string line);
  // The device's progress line goes (its result is out; a station runs for hours).
  void DropProgress(const std::string& serial);
  bool Interactive() const { return mode_.Interactive; }
  bool Quiet() const { return mode_.Quiet; }
  // Keeps the texts of the error lines logged from now on (without the device column), shown or
  // not, until TakeErrors hands them over and stops keeping: what went wrong must reach the user
  // also with --quiet or --json.
  void KeepErrors() { keepErrors_ = true; }
  // Error lines about no device (a channel that fails, a COM port with no reply) are said once:
  // the same line again, compared without its leading elapsed time "(   123)", is left out until
  // ForgetSaid. For `vlfw station`, which lists every second all day: only the last
  // kSaidKept lines are remembered.
  void SayOnce() { sayOnce_ = true; }
  void ForgetSaid() { said_.clear(); }
  std::vector<std::string> TakeErrors();

 private:
  class TPanel;
  friend class TPanel;

  // Writes an event line and flushes; the view's own events (log, status, progress, error) are
  // ordered_json, which keeps their keys in the order they were put in.
  template <typename Json>
  void Emit(const Json& event);
  // Whether the terminal was resized since the last look; if so, size_ is read again.
  bool Resized();
  // Every write goes through these. A stream that fails (a pipe whose reader left, a terminal
  // that closed) gets nothing more: the output stops, the run goes on.
  void Put(std::string_view text);
  void Flush();
  // Whether the device-less error line was said before (SayOnce); remembers it if not.
  bool SaidBefore(const std::string& line);

  static constexpr size_t kSaidKept = 32;

  std::FILE* out_;
  TConsoleMode mode_;
  std::map<std::string, int> progress_;  // serial text -> percent, for devices being updated
  std::string status_;                   // the status line, made of safe text
  TTerminalSize size_;
  std::unique_ptr<TResizeWatch> resize_;  // on a terminal only
  std::vector<size_t> shown_;             // lengths of the progress lines on screen, top to bottom
  bool closed_ = false;                   // a write failed: nothing more is written
  bool keepErrors_ = false;
  bool sayOnce_ = false;
  std::deque<std::string> said_;  // oldest first, at most kSaidKept
  std::string jsonLine_;          // each --json log line is put together here
  std::vector<std::string> errors_;
};

}  // namespace vlfw
