#include "win32/win32_main_thread.h"

#include <condition_variable>
#include <exception>
#include <stdexcept>
#include <utility>

namespace vlfw {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kClassName[] = L"VlfwMainThread";
// The SetTimer id of the fallback for PostAfterInput's calls; the one-shot timers count up from 1.
constexpr UINT_PTR kAfterInputTimer = ~UINT_PTR{0};

// The main thread object of the calling thread, for its message loops.
thread_local TWin32MainThread* tMainThread = nullptr;

// A caller's wait for a call on the main thread. It ends when the call ran, or when the call
// was dropped unrun (the main thread's end): the holder's destructor says so.
struct TWait {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
};

class TWaitEnd {
 public:
  explicit TWaitEnd(std::shared_ptr<TWait> wait) : wait_(std::move(wait)) {}
  TWaitEnd(const TWaitEnd&) = delete;
  TWaitEnd& operator=(const TWaitEnd&) = delete;
  ~TWaitEnd() {
    std::lock_guard lock(wait_->Mutex);
    wait_->Finished = true;
    wait_->Done.notify_all();
  }

 private:
  std::shared_ptr<TWait> wait_;
};

}  // namespace

class TWin32MainThread::TTimer final : public IOneShotTimer {
 public:
  TTimer(TWin32MainThread& owner, uint32_t intervalMs, std::function<void()> onFire)
      : owner_(owner),
        id_(owner.nextTimerId_++),
        interval_(intervalMs),
        onFire_(std::move(onFire)) {
    owner_.timers_[id_] = this;
  }
  ~TTimer() override {
    Stop();
    owner_.timers_.erase(id_);
  }
  void Restart() override {
    active_ = SetTimer(owner_.window_, id_, interval_ == 0 ? USER_TIMER_MINIMUM : interval_,
                       nullptr) != 0;
  }
  void Stop() override {
    if (active_) KillTimer(owner_.window_, id_);
    active_ = false;
  }
  bool IsActive() const override { return active_; }
  void Fire() {
    Stop();
    onFire_();
  }

 private:
  TWin32MainThread& owner_;
  UINT_PTR id_;
  uint32_t interval_;
  std::function<void()> onFire_;
  bool active_ = false;
};

TWin32MainThread::TWin32MainThread() : threadId_(GetCurrentThreadId()) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = &TWin32MainThread::WindowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kClassName;
  RegisterClassExW(&cls);  // a second instance finds it registered
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance,
                            nullptr);
  if (window_ == nullptr) throw std::runtime_error("cannot create the main thread's window");
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  tMainThread = this;
}

TWin32MainThread::~TWin32MainThread() {
  if (tMainThread == this) tMainThread = nullptr;
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
  // Dropping a RunSync call ends its caller's wait.
}

LRESULT CALLBACK TWin32MainThread::WindowProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  auto* self = reinterpret_cast<TWin32MainThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    if (message == kRunPosted) {
      self->RunPosted();
      return 0;
    }
    if (message == WM_TIMER && wParam == kAfterInputTimer) {
      self->RunOneAfterInput();
      return 0;
    }
    if (message == WM_TIMER) {
      if (auto timer = self->timers_.find(wParam); timer != self->timers_.end()) {
        timer->second->Fire();
      }
      return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void TWin32MainThread::RunPosted() {
  std::deque<std::function<void()>> calls;
  {
    std::lock_guard lock(mutex_);
    calls.swap(queue_);
  }
  // A call posted while these run comes with a message of its own.
  for (auto& call : calls) call();
}

void TWin32MainThread::Post(std::function<void()> fn) {
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = queue_.empty();
    queue_.push_back(std::move(fn));
  }
  // One message for a batch: the thread's queue holds at most 10,000 messages.
  if (wasEmpty) PostMessageW(window_, kRunPosted, 0, 0);
}

void TWin32MainThread::PostAfterInput(std::function<void()> fn) {
  if (GetCurrentThreadId() != threadId_) {
    Post(std::move(fn));
    return;
  }
  afterInput_.push_back(std::move(fn));
  if (!afterInputTimer_) {
    afterInputTimer_ = SetTimer(window_, kAfterInputTimer, USER_TIMER_MINIMUM, nullptr) != 0;
  }
}

bool TWin32MainThread::RunOneAfterInput() {
  if (afterInput_.empty()) return false;
  std::function<void()> call = std::move(afterInput_.front());
  afterInput_.pop_front();
  call();  // may queue the next piece
  if (afterInput_.empty() && afterInputTimer_) {
    KillTimer(window_, kAfterInputTimer);
    afterInputTimer_ = false;
  }
  return true;
}

bool PeekThreadMessage(MSG& message) {
  for (;;) {
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return true;
    if (tMainThread == nullptr || !tMainThread->RunOneAfterInput()) return false;
  }
}

bool NextThreadMessage(MSG& message) {
  if (PeekThreadMessage(message)) return message.message != WM_QUIT;
  return GetMessageW(&message, nullptr, 0, 0) > 0;
}

void TWin32MainThread::RunSync(const std::function<void()>& fn) {
  if (GetCurrentThreadId() == threadId_) {
    fn();
    return;
  }
  auto wait = std::make_shared<TWait>();
  std::exception_ptr error;
  auto end = std::make_shared<TWaitEnd>(wait);
  Post([&fn, &error, end]() mutable {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    end.reset();
  });
  end.reset();  // the posted call holds the last reference
  std::unique_lock lock(wait->Mutex);
  wait->Done.wait(lock, [&] { return wait->Finished; });
  if (error) std::rethrow_exception(error);
}

std::unique_ptr<IOneShotTimer> TWin32MainThread::CreateTimer(uint32_t intervalMs,
                                                             std::function<void()> onFire) {
  return std::make_unique<TTimer>(*this, intervalMs, std::move(onFire));
}

}  // namespace vlfw
