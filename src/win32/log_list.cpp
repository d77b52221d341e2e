/*
 * Shows log lines in a virtual report list view whose rows are read from a TLogRing. Append only
 * queues a line and starts the one-shot flush timer. Flush moves the queue into the ring, updates
 * the item count, widens the column, and follows the end if the view was already there. The list
 * asks for each row's text and colour through the parent's WM_NOTIFY, which reaches Notify.
 * Copying, select-all and the context menu work on the selected row indexes and on the ring's
 * Join.
 */
#include "win32/log_list.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "lang/language.h"
#include "platform/win32_text.h"
#include "win32/ui_metrics.h"
#include "window/kind_colour.h"
#include "window/layout.h"
#include "window/texts.h"

namespace vlfw {
namespace {

enum TMenuCommand : UINT { mcCopy = 1, mcSelectAll = 2 };
constexpr size_t kTabStop = 8;  // characters

// A list view draws a tab as a box: tabs become spaces up to the next stop.
std::wstring ExpandTabs(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + kTabStop);
  for (wchar_t c : text) {
    if (c != L'\t') {
      out += c;
      continue;
    }
    // Stops are counted from the start of the expanded line: "ab\tc" becomes "ab", six spaces,
    // then "c". A tab that falls on a stop adds a full eight spaces.
    out.append(kTabStop - out.size() % kTabStop, L' ');
  }
  return out;
}

}  // namespace

TLogList::TLogList(HWND parent, int id, TUiMetrics& metrics, IMainThread& mainThread)
    : metrics_(metrics) {
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"reLog",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                              LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS,
                          0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          GetModuleHandleW(nullptr), nullptr);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  // A placeholder width; FitColumn replaces it.
  column.cx = 100;
  ListView_InsertColumn(list_, 0, &column);
  flushTimer_ = mainThread.CreateTimer(kFlushEveryMs, [this] { Flush(); });
  ApplyFont();
}

void TLogList::ApplyFont() {
  SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(metrics_.Font(layout::kFormFont)), TRUE);
  // Resetting the cached width makes FitColumn apply the width measured with the new font even
  // when the number matches.
  columnWidth_ = 0;
  FitColumn();
}

void TLogList::Append(TLogKind kind, const std::string& line) {
  pending_.push_back({kind, line});
  // Only the first Append after a flush starts the timer; later ones leave it running, so a line
  // waits at most kFlushEveryMs.
  if (!flushTimer_->IsActive()) flushTimer_->Restart();
}

void TLogList::Flush() {
  flushTimer_->Stop();
  if (pending_.empty()) return;
  const int before = ListView_GetItemCount(list_);
  // At the end means the list is empty or its last row is within the visible page.
  const bool atEnd =
      before == 0 || ListView_GetTopIndex(list_) + ListView_GetCountPerPage(list_) >= before;
  // Rows already shown keep their lines unless the ring dropped its oldest: only then must the
  // list repaint them all.
  const bool dropped = ring_.Append(pending_) > 0;
  pending_.clear();
  const int count = static_cast<int>(ring_.Count());
  // LVSICF_NOSCROLL keeps a reader who scrolled up where they are. All rows are repainted only
  // when the ring dropped lines, so shown rows shifted.
  ListView_SetItemCountEx(list_, count,
                          (atEnd ? 0 : LVSICF_NOSCROLL) | (dropped ? 0 : LVSICF_NOINVALIDATEALL));
  FitColumn();
  if (atEnd && count > 0) ListView_EnsureVisible(list_, count - 1, FALSE);
}

void TLogList::FitColumn() {
  // As wide as the longest line so far, at least the list's width.
  RECT client{};
  GetClientRect(list_, &client);
  TEXTMETRICW metrics{};
  HDC dc = GetDC(list_);
  HGDIOBJ old = SelectObject(dc, metrics_.Font(layout::kFormFont));
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(list_, dc);
  const int chars = static_cast<int>(std::min<size_t>(ring_.WidestLine(), 4000));
  // The widest line is capped at 4000 characters, and 16 characters of slack are added: an average
  // width of 7 and a 100-character line give 812, unless the client width is larger.
  const int width = std::max<int>(client.right, metrics.tmAveCharWidth * (chars + 16));
  if (width == columnWidth_) return;
  columnWidth_ = width;
  ListView_SetColumnWidth(list_, 0, width);
}

bool TLogList::Notify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != list_) return false;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      auto& info = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header));
      if ((info.item.mask & LVIF_TEXT) == 0 || info.item.pszText == nullptr) return false;
      const auto row = static_cast<size_t>(info.item.iItem);
      // The text is kept in the member so that it outlives this call; rows past the ring's end get
      // an empty string.
      shown_ = row < ring_.Count() ? ExpandTabs(WideFromUtf8(ring_.Text(row))) : std::wstring();
      // The list takes at most its buffer's length; longer lines are cut there.
      const size_t room = info.item.cchTextMax > 0 ? static_cast<size_t>(info.item.cchTextMax) : 1;
      const size_t n = std::min(shown_.size(), room - 1);
      std::copy_n(shown_.data(), n, info.item.pszText);
      info.item.pszText[n] = L'\0';
      result = 0;
      return true;
    }
    case NM_CUSTOMDRAW: {
      auto& draw = reinterpret_cast<NMLVCUSTOMDRAW&>(const_cast<NMHDR&>(header));
      if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
        result = CDRF_NOTIFYITEMDRAW;
        return true;
      }
      if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        const auto row = static_cast<size_t>(draw.nmcd.dwItemSpec);
        // A row past the ring's end is drawn in black.
        const uint32_t rgb = row < ring_.Count() ? KindColour(ring_.Kind(row)) : 0;
        draw.clrText = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        result = CDRF_DODEFAULT;
        return true;
      }
      return false;
    }
    case LVN_KEYDOWN: {
      const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
      // GetKeyState is negative while Ctrl is held down.
      if (GetKeyState(VK_CONTROL) < 0 && key.wVKey == 'C') CopySelection();
      if (GetKeyState(VK_CONTROL) < 0 && key.wVKey == 'A') SelectAll();
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

std::vector<size_t> TLogList::Selection() const {
  std::vector<size_t> rows;
  int row = -1;
  // Starting at -1 searches from the first row, so rows come back in ascending order.
  while ((row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) >= 0) {
    rows.push_back(static_cast<size_t>(row));
  }
  return rows;
}

void TLogList::CopySelection() const {
  const std::vector<size_t> rows = Selection();
  if (rows.empty()) return;
  std::wstring text;
  for (wchar_t c : WideFromUtf8(ring_.Join(rows))) {
    // Lines are joined with CR LF for the clipboard.
    if (c == L'\n') text += L'\r';
    text += c;
  }
  if (OpenClipboard(list_) == 0) return;
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes); memory != nullptr) {
    std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    // After SetClipboardData succeeds, the system owns the memory; it is freed here only on
    // failure.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
  }
  CloseClipboard();
}

void TLogList::SelectAll() {
  ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
}

void TLogList::ContextMenu(int x, int y) {
  if (x == -1 && y == -1) {  // from the keyboard: at the list's corner
    RECT r{};
    GetWindowRect(list_, &r);
    x = r.left;
    y = r.top;
  }
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, Selection().empty() ? MF_GRAYED : MF_ENABLED, mcCopy,
              WideFromUtf8(wtext::kLogCopy.Get()).c_str());
  AppendMenuW(menu, MF_ENABLED, mcSelectAll, WideFromUtf8(wtext::kLogSelectAll.Get()).c_str());
  // TPM_RETURNCMD returns the chosen command instead of posting WM_COMMAND, and returns 0 when the
  // menu is dismissed.
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, GetParent(list_), nullptr));
  DestroyMenu(menu);
  if (chosen == mcCopy) CopySelection();
  if (chosen == mcSelectAll) SelectAll();
}

}  // namespace vlfw
