#include "cli/console_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "cli/output.h"
#include "cli/texts.h"
#include "device/entry.h"
#include "platform/terminal.h"

namespace vlfw {

namespace {

bool LeadByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The line cut to `width` characters (not bytes: the status line may be Russian).
std::string CutToWidth(const std::string& line, size_t width) {
  size_t characters = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (LeadByte(line[i]) && characters++ == width) return line.substr(0, i);
  }
  return line;
}

// The line without the elapsed time "(   123)" that may lead its text (after the device column),
// which differs every time the same error is said.
std::string WithoutElapsed(const std::string& line) {
  const size_t text = line.find('\t') + 1;
  if (text >= line.size() || line[text] != '(') return line;
  const size_t close = line.find(')', text);
  if (close == std::string::npos || line.find_first_not_of(" -0123456789", text + 1) != close) {
    return line;
  }
  return line.substr(0, text) + line.substr(close + 1);
}

const char* KindWord(TLogKind kind) {
  return kind == lkError ? "error" : kind == lkSuccess ? "success" : "info";
}

}  // namespace

class TConsoleView::TPanel final : public IDevicePanel {
 public:
  TPanel(TConsoleView& view, std::string serial)
      : view_(view), serial_(std::move(serial)), serialNumber_(SerialFromText(serial_)) {}
  ~TPanel() override { view_.progress_.erase(serial_); }

  void SetStatus(const std::string& text, TLogKind kind) override {
    if (!view_.mode_.Json || view_.mode_.Quiet) return;
    view_.Emit(nlohmann::ordered_json{
        {"event", "status"}, {"serial", serialNumber_}, {"kind", KindWord(kind)}, {"text", text}});
  }
  // The window's hint about its update button means nothing here.
  void SetLoaderStarted() override {
    SetStatus(std::string(text::kStatusLoaderStarted), lkSuccess);
  }
  void SetProgress(int percent) override {
    auto [it, fresh] = view_.progress_.try_emplace(serial_, -1);
    const int before = it->second;
    it->second = percent;
    if (view_.mode_.Quiet) return;
    if (view_.mode_.Json) {
      if (percent != before) {
        view_.Emit(nlohmann::ordered_json{
            {"event", "progress"}, {"serial", serialNumber_}, {"percent", percent}});
      }
    } else if (view_.mode_.Interactive) {
      view_.ClearProgress();
      view_.DrawProgress();
    } else if (percent / 10 != before / 10 || fresh) {
      view_.Put(fmt::format(fmt::runtime(text::kProgressLine), serial_, percent));
      view_.Flush();
    }
  }
  void SetButtonEnabled(bool) override {}

 private:
  TConsoleView& view_;
  std::string serial_;
  int32_t serialNumber_;
};

TConsoleView::TConsoleView(std::FILE* out, TConsoleMode mode) : out_(out), mode_(mode) {
  if (mode_.Json) mode_.Interactive = false;
  if (!mode_.Interactive) return;
  size_ = TerminalSize(out_);
  resize_ = std::make_unique<TResizeWatch>(out_);
}

TConsoleView::~TConsoleView() = default;

bool TConsoleView::Resized() {
  if (!resize_ || !resize_->TakeResized()) return false;
  size_ = TerminalSize(out_);
  return true;
}

void TConsoleView::AppendLogLine(TLogKind kind, const std::string& line) {
  AppendDeviceLogLine(kind, 0, false, line);
}

std::vector<std::string> TConsoleView::TakeErrors() {
  keepErrors_ = false;
  return std::exchange(errors_, {});
}

void TConsoleView::AppendDeviceLogLine(TLogKind kind, int32_t device, bool detail,
                                       const std::string& line) {
  if (sayOnce_ && kind == lkError && device == 0 && SaidBefore(line)) return;
  if (keepErrors_ && kind == lkError) errors_.push_back(line.substr(line.find('\t') + 1));
  if (mode_.Quiet) return;
  if (mode_.Json) {
    // A line for every part written: put together here rather than as a JSON object, which
    // costs several times more; the bytes are the same.
    std::string& event = jsonLine_;  // kept: no allocation a line
    event.assign(R"({"event":"log","kind":")");
    event += KindWord(kind);
    event += '"';
    if (device != 0) {
      const fmt::format_int serial(device);
      event += R"(,"serial":)";
      event.append(serial.data(), serial.size());
    }
    event += R"(,"line":)";
    AppendJsonString(event, line);
    event += "}\n";
    Put(event);  // flushed with the batch (LogLinesDone)
    return;
  }
  // A line per part written drowns the steps that matter, on a terminal and in a log alike.
  if (detail && !mode_.Verbose) return;
  const char* colour = !mode_.Interactive  ? ""
                       : kind == lkError   ? "\x1b[31m"
                       : kind == lkSuccess ? "\x1b[32m"
                                           : "";
  ClearProgress();
  Put(fmt::format("{}{}{}\n", colour, TerminalText(line), *colour != '\0' ? "\x1b[0m" : ""));
}

bool TConsoleView::SaidBefore(const std::string& line) {
  std::string key = WithoutElapsed(line);
  if (std::find(said_.begin(), said_.end(), key) != said_.end()) return true;
  if (said_.size() == kSaidKept) said_.pop_front();
  said_.push_back(std::move(key));
  return false;
}

void TConsoleView::LogLinesDone() {
  // Flushes, and redraws the progress line the lines cleared.
  DrawProgress();
}

std::unique_ptr<IDevicePanel> TConsoleView::CreatePanel(size_t, const std::string& serialText,
                                                        const std::string&, const std::string&,
                                                        std::function<void()>) {
  return std::make_unique<TPanel>(*this, serialText);
}

void TConsoleView::ShowErrorBox(const std::string& text) {
  if (mode_.Json) {
    Emit(nlohmann::ordered_json{{"event", "error"}, {"text", text}});
  } else {
    Print(TerminalText(text) + '\n');
  }
}

template <typename Json>
void TConsoleView::Emit(const Json& event) {
  Put(Dump(event) + '\n');
  Flush();
}

void TConsoleView::Event(const nlohmann::json& event) {
  Emit(event);
}

void TConsoleView::Print(const std::string& text) {
  ClearProgress();
  Put(text);
  DrawProgress();
}

void TConsoleView::Write(std::string_view text) {
  Put(text);
  Flush();
}

void TConsoleView::Put(std::string_view text) {
  if (!closed_ && std::fwrite(text.data(), 1, text.size(), out_) != text.size()) closed_ = true;
}

void TConsoleView::Flush() {
  if (!closed_ && std::fflush(out_) != 0) closed_ = true;
}

void TConsoleView::ClearProgress() {
  if (!mode_.Interactive || shown_.empty()) return;
  size_t up = shown_.size() - 1;
  const int before = size_.Columns;
  if (Resized()) {
    // A terminal that reflows its lines when it narrows wraps each progress line over more
    // rows; going back over all of them leaves no half-line behind.
    if (size_.Columns < before) {
      up = 0;
      for (size_t length : shown_) {
        up += std::max<size_t>(1, (length + static_cast<size_t>(size_.Columns) - 1) /
                                      static_cast<size_t>(size_.Columns));
      }
      --up;
    }
  }
  std::string clear = "\r";
  if (up > 0) clear += fmt::format("\x1b[{}A", up);
  clear += "\x1b[J";
  Put(clear);
  shown_.clear();
}

void TConsoleView::DrawProgress() {
  if (!mode_.Interactive || (progress_.empty() && status_.empty()) || mode_.Quiet) {
    Flush();
    return;
  }
  // Lines still shown (a batch that printed nothing cleared none) are redrawn, never repeated.
  ClearProgress();
  Resized();
  // One line per device, never as wide as the terminal (a full line would wrap the cursor), and
  // never more lines than fit above the prompt: the rest are counted on the last one.
  const size_t width = static_cast<size_t>(std::max(size_.Columns - 1, 1));
  const size_t fit = static_cast<size_t>(std::max(size_.Rows - 1 - (status_.empty() ? 0 : 1), 1));
  std::vector<std::string> lines;
  for (const auto& [serial, percent] : progress_) {
    if (lines.size() + 1 == fit && progress_.size() > fit) {
      lines.push_back(
          fmt::format(fmt::runtime(text::kProgressMore), progress_.size() - lines.size()));
      break;
    }
    const int filled = std::clamp(percent, 0, 100) / 5;
    lines.push_back(fmt::format(fmt::runtime(text::kProgressBar), serial,
                                std::string(static_cast<size_t>(filled), '#'),
                                std::string(static_cast<size_t>(20 - filled), '.'), percent));
  }
  std::string out;
  for (std::string& line : lines) {
    if (line.size() > width) line.resize(width);  // ASCII only: serials, bars, digits
    if (!out.empty()) out += '\n';
    out += line;
    shown_.push_back(line.size());
  }
  if (!status_.empty()) {
    const std::string status = CutToWidth(status_, width);
    if (!out.empty()) out += '\n';
    out += status;
    shown_.push_back(static_cast<size_t>(std::count_if(status.begin(), status.end(), LeadByte)));
  }
  Put(out);
  Flush();
}

void TConsoleView::SetStatusLine(std::string line) {
  if (line == status_) return;
  status_ = std::move(line);
  if (!mode_.Interactive || mode_.Quiet) return;
  ClearProgress();
  DrawProgress();
}

void TConsoleView::DropProgress(const std::string& serial) {
  if (progress_.erase(serial) == 0 || !mode_.Interactive || mode_.Quiet) return;
  ClearProgress();
  DrawProgress();
}

}  // namespace vlfw
