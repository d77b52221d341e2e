#pragma once

namespace vlfw {

// Qt's own texts (file dialog, context menus of edit fields) in the window's language: Russian
// loads Qt's Russian translations where the system has them; English needs none. Returns whether
// Qt's texts now follow the language.
bool FollowLanguageInQt(int language);

}  // namespace vlfw
