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

// The question before a user's close while updates run (printf, count), and its buttons.
inline constexpr const char* kStopUpdatesQuestion[2] = {
    "Идёт обновление прошивки приборов: %d. Остановить обновление и закрыть программу?\n"
    "Остановленные приборы останутся в режиме загрузчика, их нужно будет прошить заново.",
    "Firmware updates running: %d. Stop them and close the program?\n"
    "Stopped devices stay in bootloader mode and must be updated again."};
inline constexpr const char* kYes[2] = {"Да", "Yes"};
inline constexpr const char* kNo[2] = {"Нет", "No"};

}  // namespace vlfw
