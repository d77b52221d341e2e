#pragma once
#include <cstring>
#include <string>
#include <utility>

namespace vlfw {

// A shared library (dlopen with RTLD_NOW | RTLD_LOCAL; Windows: LoadLibraryW) unloaded when this
// object is closed or destroyed. Move-only.
class TDynLib {
 public:
  TDynLib() = default;
  ~TDynLib() { Close(); }
  TDynLib(TDynLib&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}
  TDynLib& operator=(TDynLib&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
      error_ = std::move(other.error_);
    }
    return *this;
  }
  TDynLib(const TDynLib&) = delete;
  TDynLib& operator=(const TDynLib&) = delete;

  // Closes what was open first. False (and the loader's reason in Error()) when it does not load.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }

  // The address of an exported name, null when missing or when nothing is open.
  void* Symbol(const char* name) const;

  // The exported function `name` as a function pointer of type F; false when missing.
  template <typename F>
  bool Resolve(const char* name, F& slot) const {
    static_assert(sizeof(F) == sizeof(void*));
    void* address = Symbol(name);
    if (address == nullptr) return false;
    std::memcpy(&slot, &address, sizeof(slot));
    return true;
  }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vlfw
