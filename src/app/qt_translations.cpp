/*
 * Keeps at most one Qt translator installed: each call removes the one installed before, then, for
 * language 0, loads Qt's Russian base translations from Qt's translations folder.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace vlfw {

bool FollowLanguageInQt(int language) {
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  // Any non-zero language needs no translator, so the call succeeds with none installed.
  if (language != 0) return true;
  auto translator = std::make_unique<QTranslator>();
  // qtbase_ru holds the widgets' texts; Debian ships it in qt6-translations-l10n.
  if (!translator->load(QStringLiteral("qtbase_ru"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // If the load fails, no translator is installed, and Qt shows its built-in texts.
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

}  // namespace vlfw
