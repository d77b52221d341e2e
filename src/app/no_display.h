#pragma once

namespace vlfw {

// While the application object is made: if Qt finds no display it would abort with its own
// advice; the window says in one line that it needs a display and that vlfw works without one,
// then ends with -1. Qt's other messages of that time are held back and passed on afterwards.
class TStartingQt {
 public:
  explicit TStartingQt(int language);
  ~TStartingQt();
  TStartingQt(const TStartingQt&) = delete;
  TStartingQt& operator=(const TStartingQt&) = delete;
};

}  // namespace vlfw
