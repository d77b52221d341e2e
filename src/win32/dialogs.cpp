/*
 * Wraps three system dialogs behind UTF-8 strings that are converted to UTF-16 at each call: an
 * error message box, a yes/no question, and an open-file dialog for image files.
 */
#include "win32/dialogs.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "platform/win32_text.h"
#include "window/texts.h"

namespace vlfw {

void ShowErrorMessage(HWND owner, const std::string& title, const std::string& text) {
  MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(title).c_str(), MB_OK | MB_ICONERROR);
}

bool AskYesNo(HWND owner, const std::string& title, const std::string& text, const std::string& yes,
              const std::string& no) {
  const std::wstring wideTitle = WideFromUtf8(title);
  const std::wstring wideText = WideFromUtf8(text);
  const std::wstring wideYes = WideFromUtf8(yes);
  const std::wstring wideNo = WideFromUtf8(no);
  // The wide strings above must outlive TaskDialogIndirect, because the buttons and the config
  // only point into them.
  const TASKDIALOG_BUTTON buttons[] = {{IDYES, wideYes.c_str()}, {IDNO, wideNo.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = wideTitle.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszContent = wideText.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = IDNO;
  // Cancelling with Escape or the close box, which TDF_ALLOW_DIALOG_CANCELLATION allows, yields
  // IDCANCEL, so it counts as "no", just like a failure before `pressed` is set.
  int pressed = IDNO;
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
    // Without version 6 of the common controls: the system's own Yes and No.
    pressed = MessageBoxW(owner, wideText.c_str(), wideTitle.c_str(),
                          MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING);
  }
  return pressed == IDYES;
}

std::optional<std::string> ChooseImageFile(HWND owner, const std::string& current) {
  // "name\0pattern\0" for each type, and one more \0 at the end.
  const wchar_t* const patterns[] = {L"*.eraw", L"*.raw", L"*.*"};
  // patterns[i] pairs with the i-th filter name. std::wstring keeps the embedded zeros, and c_str
  // supplies the final extra one.
  std::wstring filter;
  for (size_t i = 0; i < std::size(wtext::kOpenDialogFilters); ++i) {
    filter += WideFromUtf8(wtext::kOpenDialogFilters[i].Get());
    filter += L'\0';
    filter += patterns[i];
    filter += L'\0';
  }
  // A buffer of 32768 wide characters. The starting path is cut to leave at least one zero, which
  // terminates it.
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring start = WideFromUtf8(current);
  std::copy_n(start.begin(), std::min(start.size(), file.size() - 1), file.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.Flags =
      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  // Cancelling the dialog, or its failure, returns no value.
  if (GetOpenFileNameW(&dialog) == 0) return std::nullopt;
  return Utf8FromWide(file.data());
}

}  // namespace vlfw
