/*
 * Holds back Qt's messages while the application object is being made. A fatal message prints the
 * no-display text in the chosen language and ends the process at once. Every other message is kept
 * with its type, category and text, and is replayed when the guard is destroyed.
 */
#include "app/no_display.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "window/texts.h"

namespace vlfw {
namespace {

struct THeld {
  QtMsgType Type;
  std::string Category;
  QString Text;
};

QtMessageHandler gPrevious = nullptr;
std::vector<THeld> gHeld;
int gLanguage = 1;

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Language 0 picks the Russian text; any other value picks the English one.
    const std::string_view said = gLanguage == 0 ? wtext::kNoDisplay.Ru : wtext::kNoDisplay.En;
    std::fwrite(said.data(), 1, said.size(), stderr);
    std::fflush(stderr);
    // _Exit ends the process at once, without destructors or exit handlers, so Qt's own abort
    // never runs and the held messages are dropped.
    std::_Exit(255);  // -1
  }
  // A null category is stored as an empty string.
  gHeld.push_back({type, context.category != nullptr ? context.category : "", text});
}

}  // namespace

TStartingQt::TStartingQt(int language) {
  gLanguage = language;
  gPrevious = qInstallMessageHandler(OnStartMessage);
}

TStartingQt::~TStartingQt() {
  // The previous handler is restored first, so the replayed messages reach it and do not land in
  // gHeld again.
  qInstallMessageHandler(gPrevious);
  for (const THeld& held : gHeld) {
    const QMessageLogContext context(nullptr, 0, nullptr, held.Category.c_str());
    if (gPrevious != nullptr) {
      gPrevious(held.Type, context, held.Text);
    } else {
      // With no previous handler, each held message is written to stderr as one plain line.
      std::fprintf(stderr, "%s\n", qUtf8Printable(held.Text));
    }
  }
  gHeld.clear();
}

}  // namespace vlfw
