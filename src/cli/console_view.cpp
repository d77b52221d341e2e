#include "cli/console_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "cli/texts.h"

namespace vlfw {

namespace {
// Output must stay valid text whatever a device sent; the plain form goes through TerminalText.
std::string JsonText(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

class TConsoleView::TPanel final : public IDevicePanel {
 public:
  TPanel(TConsoleView& view, std::string serial) : view_(view), serial_(std::move(serial)) {}
  ~TPanel() override { view_.progress_.erase(serial_); }

  void SetStatus(const std::string& text, TLogKind kind) override {
    if (view_.json_) {
      view_.Event(R"({"event":"status","serial":)" + serial_ + R"(,"kind":)" +
                  std::to_string(kind) + R"(,"text":)" + JsonText(text) + "}");
    }
  }
  void SetProgress(int percent) override {
    auto [it, fresh] = view_.progress_.try_emplace(serial_, -1);
    const int before = it->second;
    it->second = percent;
    if (view_.json_) {
      if (percent != before) {
        view_.Event(R"({"event":"progress","serial":)" + serial_ + R"(,"percent":)" +
                    std::to_string(percent) + "}");
      }
    } else if (view_.interactive_) {
      view_.DrawProgress();
    } else if (percent / 10 != before / 10 || fresh) {
      fmt::print(view_.out_, fmt::runtime(text::kProgressLine), serial_, percent);
      std::fflush(view_.out_);
    }
  }
  void SetButtonEnabled(bool) override {}

 private:
  TConsoleView& view_;
  std::string serial_;
};

TConsoleView::TConsoleView(std::FILE* out, bool json, bool interactive)
    : out_(out), json_(json), interactive_(interactive && !json) {}

void TConsoleView::AppendLogLine(TLogKind kind, const std::string& line) {
  if (json_) {
    fmt::print(out_,
               R"({{"event":"log","kind":{},"line":{}}})"
               "\n",
               static_cast<int>(kind), JsonText(line));
    return;
  }
  const char* colour = !interactive_       ? ""
                       : kind == lkError   ? "\x1b[31m"
                       : kind == lkSuccess ? "\x1b[32m"
                                           : "";
  ClearProgress();
  fmt::print(out_, "{}{}{}\n", colour, TerminalText(line), *colour != '\0' ? "\x1b[0m" : "");
}

void TConsoleView::LogLinesDone() {
  // Flushes, and redraws the progress line the lines cleared.
  DrawProgress();
}

std::unique_ptr<IDevicePanel> TConsoleView::CreatePanel(int, const std::string& serialText,
                                                        const std::string&, const std::string&,
                                                        std::function<void()>) {
  return std::make_unique<TPanel>(*this, serialText);
}

void TConsoleView::ShowErrorBox(const std::string& text) {
  if (json_) {
    Event(R"({"event":"error","text":)" + JsonText(text) + "}");
  } else {
    Print(TerminalText(text) + '\n');
  }
}

void TConsoleView::Event(const std::string& jsonLine) {
  fmt::print(out_, "{}\n", jsonLine);
  std::fflush(out_);
}

void TConsoleView::Print(const std::string& text) {
  ClearProgress();
  fmt::print(out_, "{}", text);
  DrawProgress();
}

void TConsoleView::ClearProgress() {
  if (interactive_ && progressShown_) {
    fmt::print(out_, "\r\x1b[2K");
    progressShown_ = false;
  }
}

void TConsoleView::DrawProgress() {
  if (!interactive_ || progress_.empty()) {
    std::fflush(out_);
    return;
  }
  std::string line = "\r\x1b[2K";
  for (const auto& [serial, percent] : progress_) {
    const int filled = std::clamp(percent, 0, 100) / 10;
    line += fmt::format("{} [{}{}] {}%  ", serial, std::string(static_cast<size_t>(filled), '#'),
                        std::string(static_cast<size_t>(10 - filled), '.'), percent);
  }
  fmt::print(out_, "{}", line);
  std::fflush(out_);
  progressShown_ = true;
}

}  // namespace vlfw
