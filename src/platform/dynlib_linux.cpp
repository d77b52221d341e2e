/*
 * Loads shared libraries with dlopen and finds their exports with dlsym, keeping the handle until
 * Close.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include <utility>

namespace vlfw {

bool TDynLib::Open(const std::string& path) {
  Close();
  error_.clear();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error_ = reason != nullptr ? reason : path;
    return false;
  }
  return true;
}

void TDynLib::Close() {
  if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

void* TDynLib::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  // Clears any earlier error, so that a later dlerror call reports only this lookup.
  dlerror();
  return dlsym(handle_, name);
}

}  // namespace vlfw
