#include "app/fonts.h"

#include <QFontDatabase>

namespace vlfw {

QString UiFontFamily() {
  static const QString family =
      QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
          ? QStringLiteral("Tahoma")
          : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  return family;
}

QFont UiFont(int pixelHeight, bool bold) {
  QFont font(UiFontFamily());
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

}  // namespace vlfw
