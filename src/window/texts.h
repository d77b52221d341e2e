#pragma once
#include <string_view>

#include "lang/text_pair.h"

// The window's fixed texts beside the catalogue, for every front end. Formats take fmt's `{}`.
namespace vlfw::wtext {

inline constexpr TText kWindowCaption{"Velistrom Firmware Loader", "Обновление прошивки Велистром"};
// Title of the no-driver box, of the error box and of the close question, in both languages.
inline constexpr TText kProductTitle{"Velistrom Firmware Loader", "Velistrom Firmware Loader"};
// btnFwOpen's caption and tooltip; the tooltip is Russian in both languages.
inline constexpr TText kOpenButtonCaption{"...", "..."};
inline constexpr TText kOpenFileHint{"Открыть файл прошивки", "Открыть файл прошивки"};
// lblFirmwDate and lblFileVer until an image has been loaded, in both languages.
inline constexpr TText kNotKnownYet{"Неизвестна", "Неизвестна"};
// OpenDialog1's three file types; the first is preselected.
inline constexpr TText kOpenDialogFilters[3] = {
    {"Encode Raw binary (*.eraw)", "Encode Raw binary (*.eraw)"},
    {"Raw binary (*.raw)", "Raw binary (*.raw)"},
    {"Any files (*)", "Any files (*)"}};

// The settings file cannot be written (path), in both languages.
inline constexpr TText kUnableToWrite{"Unable to write to {}", "Unable to write to {}"};
// Red log line for a ".eraw" argument that names no file (path).
inline constexpr TText kMissingImageOff{
    "Firmware file {} named on the command line not found: automatic writing is off",
    "Файл прошивки {} из командной строки не найден: автоматическая прошивка выключена"};

// The question before a user's close while updates run (count), and its buttons.
inline constexpr TText kStopUpdatesQuestion{
    "Firmware updates running: {}. Stop them and close the program?\n"
    "Stopped devices stay in bootloader mode and must be updated again.",
    "Идёт обновление прошивки приборов: {}. Остановить обновление и закрыть программу?\n"
    "Остановленные приборы останутся в режиме загрузчика, их нужно будет прошить заново."};
inline constexpr TText kYes{"Yes", "Да"};
inline constexpr TText kNo{"No", "Нет"};

// The log pane's context menu.
inline constexpr TText kLogCopy{"Copy", "Копировать"};
inline constexpr TText kLogSelectAll{"Select all", "Выделить всё"};

// The line above the device panels (updating, done, failed), and what follows it for failed
// devices that are gone (their serial numbers).
inline constexpr TText kDeviceSummary{"Updating {} · Done {} · Failed {}",
                                      "Обновляются {} · Готово {} · С ошибкой {}"};
inline constexpr TText kFailedAndGone{" (disconnected: {})", " (отключены: {})"};
// Log line for an image file a second start handed over (path).
inline constexpr TText kFileHandedOver{"File handed over by a second start: {}",
                                       "Файл передан повторным запуском: {}"};
// Said on the standard error, in the system's language, when there is no display to open on.
inline constexpr TText kNoDisplay{
    "vlfwloader: needs a graphical display and found none; vlfw updates devices without one "
    "(vlfw --help)\n",
    "vlfwloader: нужен графический дисплей, а он не найден; без дисплея устройства обновляет "
    "vlfw (vlfw --help)\n"};

// Said on the standard error, in English, when the single-instance lock file cannot be used
// (path), and vlfwloader's --help and --version (printed without a display, read by help2man).
inline constexpr std::string_view kLockFileUnusable =
    "vlfwloader cannot start: its lock file {} is a link, belongs to another user or cannot be "
    "created\n";
inline constexpr std::string_view kLoaderHelp =
    R"(Usage: vlfwloader [SWITCH]... [FILE.eraw]
Open the window of the Velistrom firmware loader: it finds trackers on USB and on a serial
port, checks that the firmware image fits each one and writes it, several devices at once.

Switches (any case, with or without one leading / or -):
  autowrite       update every device found in bootloader mode without a click
  autoclose       close the window after a successful update (exit code 1)
  startapp        start the device's application after a successful update
  usestartloader  send devices running their application to the start loader
  disableftdi     do not look for devices behind FTDI bridges
  dontcheckcpbl   skip the compatibility check of image and device
  externfirmware  take the image from a file instead of the one carried inside
  FILE.eraw       the image to write (implies externfirmware); a named file that does not
                  exist is logged in red and turns automatic writing off for the run

Options:
  -h, --help      show this help and exit
  --version       show the version and exit

Exit status:
  1   an automatic close followed a successful update
  -1  (255) any other end

Settings are kept in VLFWLoader.ini beside the program when that folder is writable and not a
system folder (/usr, /bin, /sbin), else in $XDG_CONFIG_HOME/VLFWLoader/; the key Language in
[COMMON] takes Russian, English, ru or en. A second start ends at once; an image file named on it
is handed to the open window first.
)";
inline constexpr std::string_view kLoaderVersion = "vlfwloader {}\n";
// Said on the standard error, in English, when a second stop signal ends the window at once.
inline constexpr std::string_view kSignalledAgain =
    "vlfwloader: stopped again: ending at once; devices being written are left half-written in "
    "their bootloader\n";

}  // namespace vlfw::wtext
