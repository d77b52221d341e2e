#pragma once

// The few fixed texts of the window that do not depend on the catalogue's language table.
namespace vlfw {

// Window caption by language (0 Russian, 1 English).
inline constexpr const char* kWindowCaption[2] = {"Обновление прошивки Велистром",
                                                  "Velistrom Firmware Loader"};
// Title of the no-driver message box and of the error box, in both languages.
inline constexpr const char* kProductTitle = "Velistrom Firmware Loader";
// Tooltip of btnFwOpen, in both languages.
inline constexpr const char* kOpenFileHint = "Открыть файл прошивки";
inline constexpr const char* kOpenButtonCaption = "...";
// lblFirmwDate and lblFileVer until an image has been loaded.
inline constexpr const char* kNotKnownYet = "Неизвестна";
// Said on the standard error when the single-instance lock file cannot be used (printf, path).
inline constexpr const char* kLockFileUnusable =
    "vlfwloader cannot start: its lock file %s is a link, belongs to another user or cannot be "
    "created\n";
// OpenDialog1's three file types; the first is preselected.
inline constexpr const char* kOpenDialogFilters[3] = {"Encode Raw binary (*.eraw)",
                                                      "Raw binary (*.raw)", "Any files (*)"};

// Red log line for a ".eraw" argument that names no file (printf, path), by language.
inline constexpr const char* kMissingImageOff[2] = {
    "Файл прошивки %s из командной строки не найден: автоматическая прошивка выключена",
    "Firmware file %s named on the command line not found: automatic writing is off"};

// Said on the standard error when a second stop signal ends the window at once.
inline constexpr const char* kSignalledAgain =
    "vlfwloader: stopped again: ending at once; devices being written are left half-written in "
    "their bootloader\n";

// The question before a user's close while updates run (printf, count), and its buttons.
inline constexpr const char* kStopUpdatesQuestion[2] = {
    "Идёт обновление прошивки приборов: %d. Остановить обновление и закрыть программу?\n"
    "Остановленные приборы останутся в режиме загрузчика, их нужно будет прошить заново.",
    "Firmware updates running: %d. Stop them and close the program?\n"
    "Stopped devices stay in bootloader mode and must be updated again."};
inline constexpr const char* kYes[2] = {"Да", "Yes"};
inline constexpr const char* kNo[2] = {"Нет", "No"};

// The log pane's context menu, by language.
inline constexpr const char* kLogCopy[2] = {"Копировать", "Copy"};
inline constexpr const char* kLogSelectAll[2] = {"Выделить всё", "Select all"};

// The line above the device panels (printf: updating, done, failed), by language.
inline constexpr const char* kDeviceSummary[2] = {"Обновляются %d · Готово %d · С ошибкой %d",
                                                  "Updating %d · Done %d · Failed %d"};
// Appended to it for failed devices that are gone (printf: their serial numbers).
inline constexpr const char* kFailedAndGone[2] = {" (отключены: %s)", " (disconnected: %s)"};

// vlfwloader --help and --version (English; printed without a display, read by help2man).
inline constexpr const char* kLoaderHelp =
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

Settings are kept in VLFWLoader.ini beside the program when that folder is writable, else in
$XDG_CONFIG_HOME/VLFWLoader/; the key Language in [COMMON] takes Russian, English, ru or en.
)";
inline constexpr const char* kLoaderVersion = "vlfwloader %s\n";

}  // namespace vlfw
