#pragma once
#include <QFont>
#include <QString>

namespace vlfw {

// Tahoma where it is installed, else the system's sans font.
QString UiFontFamily();
// The UI font at a pixel height (the layout's sizes are pixels at 96 dpi).
QFont UiFont(int pixelHeight, bool bold = false);

}  // namespace vlfw
