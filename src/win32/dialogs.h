#pragma once
#include <windows.h>

#include <optional>
#include <string>

namespace vlfw {

// The standard error box.
void ShowErrorMessage(HWND owner, const std::string& title, const std::string& text);
// A question with the buttons `yes` and `no`, "no" the default; true for "yes".
bool AskYesNo(HWND owner, const std::string& title, const std::string& text, const std::string& yes,
              const std::string& no);
// OpenDialog1: an existing image file, starting from `current`, with the three file types.
std::optional<std::string> ChooseImageFile(HWND owner, const std::string& current);

}  // namespace vlfw
