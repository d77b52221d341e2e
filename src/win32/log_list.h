#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/main_thread.h"
#include "window/log_ring.h"

namespace vlfw {

class TUiMetrics;

// The log pane reLog: a virtual list view (LVS_OWNERDATA) over the shared ring, one row a line,
// coloured by kind. Lines arrive one by one and are shown in one batch at most once a frame. It
// follows new lines while scrolled to the end; a reader who scrolled up stays on the lines being
// read. Rows can be selected and copied (Ctrl+C, Ctrl+A, the context menu). Main thread only.
class TLogList {
 public:
  // New lines reach the list at most ten times a second: under Wine each count change costs the
  // message loop 15-30 ms, and more often than this it had no time left for input with many
  // devices writing.
  static constexpr uint32_t kFlushEveryMs = 100;

  TLogList(HWND parent, int id, TUiMetrics& metrics, IMainThread& mainThread);
  HWND Handle() const { return list_; }
  void Append(TLogKind kind, const std::string& line);
  // Shows the lines waiting now.
  void Flush();
  void ApplyFont();
  // The parent's WM_NOTIFY from this list; true when handled (with `result`).
  bool Notify(const NMHDR& header, LRESULT& result);
  // The parent's WM_CONTEXTMENU over this list, at screen point (x, y).
  void ContextMenu(int x, int y);
  void CopySelection() const;
  void SelectAll();
  const TLogRing& Ring() const { return ring_; }
  // The selected rows, oldest first.
  std::vector<size_t> Selection() const;

 private:
  void FitColumn();

  HWND list_;
  TUiMetrics& metrics_;
  TLogRing ring_;
  std::vector<TLogLine> pending_;
  std::unique_ptr<IOneShotTimer> flushTimer_;
  std::wstring shown_;  // the text of the row the list asked for last
  int columnWidth_ = 0;
};

}  // namespace vlfw
