#include "app/fonts.h"

#include <QFontDatabase>

namespace vlfw {

QString UiFontFamily() {
  // Tahoma where installed; else a sans font of about its width, so that captions fit the places
  // laid out for it; else the system's sans font.
  static const QString family = [] {
    for (const char* candidate : {"Tahoma", "Liberation Sans", "Arial"}) {
      if (QFontDatabase::hasFamily(QString::fromLatin1(candidate))) {
        return QString::fromLatin1(candidate);
      }
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return family;
}

QFont UiFont(int pixelHeight, bool bold) {
  QFont font(UiFontFamily());
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

}  // namespace vlfw
