#pragma once
#include <string>
#include <string_view>

#include "lang/text_pair.h"
#include "window/layout.h"

// The main window's access keys (Alt+letter), for every front end. The catalogue's captions stay
// as they are; a caption gets its '&' where it is shown.
namespace vlfw::layout {

// A control's access key in each language: the first letter of Mark, a word of its caption.
struct TAccessKey {
  TControl Control;
  TText Mark;
};

inline constexpr TAccessKey kAccessKeys[] = {
    {ctUpdateDevices, {"Update", "Обновить"}},
    {ctLoadButton, {"Read", "Прочитать"}},
    {ctAutoWrite, {"automatically", "автоматически"}},
    {ctStartApp, {"Start", "Запускать"}},
    {ctStartLoader, {"loader", "стартовый"}},
    {ctDisableFtdi, {"Disable", "устройств"}},
    {ctWriteLog, {"Write", "лог"}},
    {ctNeedComPort, {"port", "Шить"}},
    {ctAutoClose, {"Close", "крывать"}},
    {ctExternFirmware, {"firmware", "Ручной"}},
};

// The control's caption from the catalogue in `language`, with '&' before its access key when it
// has one (and, but in labels, any '&' of the text doubled); empty for a control without one.
std::string Caption(TControl control, int language);

// What a caption shows: "&x" as "x", "&&" as "&". For measuring and reading captions back.
std::string ShownText(std::string_view caption);
std::wstring ShownText(std::wstring_view caption);

}  // namespace vlfw::layout
