#pragma once
#include <cstdint>

#include "lang/messages.h"
#include "window/window_view.h"

// The main window's layout as data, for every front end: each control's place and size at 96 dpi,
// its font, how it follows the window's width, and its caption. A front end scales it by its DPI.
namespace vlfw::layout {

enum TControl : int {
  ctFileGroup,  // gbFile
  ctUpdateDevices,
  ctFileBox,  // edFWFile
  ctOpenButton,
  ctLoadButton,
  ctDateCaption,  // lblFileDate
  ctDateValue,    // lblFirmwDate
  ctVersionCaption,
  ctVersionValue,  // lblFileVer
  ctAutoWrite,
  ctStartApp,
  ctStartLoader,
  ctDisableFtdi,
  ctWriteLog,
  ctNeedComPort,
  ctComPorts,
  ctAutoClose,
  ctExternFirmware,
  ctCount
};

enum TControlKind : uint8_t { ckGroup, ckButton, ckCombo, ckLabel, ckCheckBox };

// How a control follows the window's width: it stays (left), moves with the right edge, or
// stretches between both.
enum TAnchor : uint8_t { anLeft, anRight, anStretch };

struct TPlace {
  TControl Control;
  TControlKind Kind;
  const char* Name;
  // Inside the file group (the group itself: inside the window's client area). A label sized by
  // its text takes Width 0; a right-aligned label ends at Left.
  int Left, Top, Width, Height;
  int FontHeight;  // pixels at 96 dpi; 0: the window's font
  bool Bold;
  TAnchor Anchor;
  bool RightAligned;
  int Caption;  // catalogue message, or -1 when the text is set otherwise
  TBox Box;     // check boxes: the box; else bxCount
};

inline constexpr int kClientWidth = 784;
inline constexpr int kClientHeight = 501;
inline constexpr int kMinWidth = 680;
inline constexpr int kFormFont = 11;
inline constexpr int kGroupTop = 3;
inline constexpr int kGroupHeight = 150;
inline constexpr int kSummaryFont = 13;  // bold, the line above the device panels
inline constexpr int kSummaryHeight = 18;
inline constexpr int kSplitter = 3;
inline constexpr int kLogHeight = 209;
inline constexpr int kMinPaneHeight = 40;  // neither side of the splitter goes below
inline constexpr int kCheckHeight = 17;
inline constexpr int kComboHeight = 21;

inline constexpr TPlace kMainForm[ctCount] = {
    {ctFileGroup, ckGroup, "gbFile", 0, kGroupTop, kClientWidth, kGroupHeight, 0, false, anStretch,
     false, msCaptionSettings, bxCount},
    {ctUpdateDevices, ckButton, "updateDevices", 12, 19, 219, 25, 0, false, anLeft, false,
     msButtonRefresh, bxCount},
    {ctFileBox, ckCombo, "edFWFile", 237, 21, 432, kComboHeight, 0, false, anStretch, false, -1,
     bxCount},
    {ctOpenButton, ckButton, "btnFwOpen", 675, 19, 25, 25, 0, false, anRight, false, -1, bxCount},
    {ctLoadButton, ckButton, "btnFwLoad", 706, 19, 63, 25, 0, false, anRight, false, msButtonRead,
     bxCount},
    {ctDateCaption, ckLabel, "lblFileDate", 12, 47, 0, 19, 16, false, anLeft, false,
     msCaptionBuildDate, bxCount},
    {ctDateValue, ckLabel, "lblFirmwDate", 130, 50, 0, 16, 13, true, anLeft, false, -1, bxCount},
    {ctVersionCaption, ckLabel, "lblFileVersion", 668, 47, 0, 19, 16, false, anRight, true,
     msCaptionImageVersion, bxCount},
    {ctVersionValue, ckLabel, "lblFileVer", 769, 50, 0, 16, 13, true, anRight, true, -1, bxCount},
    {ctAutoWrite, ckCheckBox, "cbAutoWrite", 12, 71, 209, kCheckHeight, 13, false, anLeft, false,
     msCheckAutoWrite, bxAutoWrite},
    {ctStartApp, ckCheckBox, "cbStartApp", 271, 71, 195, kCheckHeight, 13, false, anLeft, false,
     msCheckStartApp, bxStartApp},
    {ctStartLoader, ckCheckBox, "cbStartLoader", 472, 71, 247, kCheckHeight, 13, false, anLeft,
     false, msCheckStartLoader, bxStartLoader},
    {ctDisableFtdi, ckCheckBox, "cbDisableFTDI", 12, 94, 216, kCheckHeight, 13, false, anLeft,
     false, msCheckDisableFtdi, bxDisableFtdi},
    {ctWriteLog, ckCheckBox, "cbWritelogToFile", 271, 94, 164, kCheckHeight, 13, false, anLeft,
     false, msCheckWriteLog, bxWriteLogToFile},
    {ctNeedComPort, ckCheckBox, "isNeedComPort", 472, 94, 137, kCheckHeight, 0, false, anLeft,
     false, msCheckComPort, bxNeedComPort},
    {ctComPorts, ckCombo, "COMportsComboBox", 614, 92, 105, kComboHeight, 0, false, anLeft, false,
     -1, bxCount},
    {ctAutoClose, ckCheckBox, "cbAutoClose", 12, 117, 253, kCheckHeight, 13, false, anLeft, false,
     msCheckAutoClose, bxAutoClose},
    {ctExternFirmware, ckCheckBox, "cbExternFirmware", 271, 117, 195, kCheckHeight, 13, false,
     anLeft, false, msButtonSelectImage, bxExternFirmware},
};

// A check box whose caption is wider than laid out grows up to the next control of its row (its
// left edge), never past it.
inline constexpr int CheckBoxLimit(TControl control) {
  switch (control) {
    case ctAutoWrite:
    case ctDisableFtdi:
    case ctAutoClose:
      return 271;
    case ctStartApp:
    case ctWriteLog:
    case ctExternFirmware:
      return 472;
    case ctNeedComPort:
      return 614;
    default:
      return 780;
  }
}

// One device's panel: a group titled with the serial number, three caption/value pairs, a
// coloured status line, the update button and a progress bar.
namespace panel {
inline constexpr int kHeight = 90;
inline constexpr int kMargin = 3;   // around the panels, and inside the frame
inline constexpr int kSpacing = 6;  // between panels
inline constexpr int kFrameInset = 2;
inline constexpr int kCaptionFont = 16;
inline constexpr int kValueFont = 13;   // bold
inline constexpr int kStatusFont = 16;  // bold
inline constexpr int kCaptionTop = 16, kCaptionHeight = 19;
inline constexpr int kValueTop = 19, kValueHeight = 16;
inline constexpr int kValueGap = 6;  // a value moves right when its caption reaches it
inline constexpr int kSerialCaption = 4, kSerialValue = 138;
inline constexpr int kFirmwareCaption = 209, kFirmwareValue = 347;
inline constexpr int kBootloaderValueOffset = 146;
inline constexpr int kButtonTop = 37, kButtonWidth = 100, kButtonHeight = 25;
inline constexpr int kStatusTop = 38, kStatusHeight = 20;
inline constexpr int kProgressHeight = 20;
// The bootloader caption's left edge for a panel area of that width.
inline constexpr int BootloaderLeft(int areaWidth) {
  return areaWidth - 235 > 423 ? areaWidth - 235 : 423;
}
}  // namespace panel

}  // namespace vlfw::layout
