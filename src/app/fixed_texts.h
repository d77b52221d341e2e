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

}  // namespace vlfw
