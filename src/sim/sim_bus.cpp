/*
 * Simulates a driver library's device bus over virtual trackers. One mutex guards all bus state,
 * and every call first brings each tracker up to the current time with AdvanceAll, which also
 * counts device changes and ended outages as pending events. A handle is a heap object keyed by
 * its own address and tagged with the rig number, slot and tracker generation, so a reload, or a
 * device leaving the bus, makes it dead without freeing it. A timer thread sleeps on the shared
 * condition variable until the next tracker event or outage end and reports pending events to the
 * change callback outside the bus lock. Reads sleep on the same variable until their bytes are
 * due.
 */
#include "sim/sim_bus.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/environment.h"
#include "sim/rig_output.h"

namespace vlfw::sim {

TSimBus::TSimBus(TSimChannel channel)
    : channel_(channel), epoch_(std::chrono::steady_clock::now()) {}

TSimBus::~TSimBus() {
  Shutdown();
}

uint64_t TSimBus::NowMs() const {
  using namespace std::chrono;
  // Times are milliseconds since the bus was built, taken from the steady clock so that changes to
  // the wall clock do not move them.
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - epoch_).count());
}

std::chrono::steady_clock::time_point TSimBus::At(uint64_t ms) const {
  return epoch_ + std::chrono::milliseconds(ms);
}

void TSimBus::LoadLocked(const TSimRig& rig) {
  // Flash images are saved before their trackers are destroyed.
  for (auto& slot : slots_) slot.Tracker->SaveFlash();
  slots_.clear();
  ++rig_;  // every handle of the previous rig is dead from now on, and holds no device
  // Old handles give up their lock files so other programs can open the devices, but they stay in
  // handles_ until closed, where Live reports them dead.
  for (auto& [ignored, handle] : handles_) handle->Lock.reset();
  // One load time for the whole rig: a tracker takes a while to make (its flash), and plug times
  // counted from each one's own making would drift apart along the rig.
  const uint64_t now = NowMs();
  // A slot's index is the device's position among this channel's devices; handles and listing
  // locations use it.
  for (const auto& device : rig.Devices) {
    if (device.Channel != channel_) continue;
    TSlot slot;
    slot.Tracker = std::make_unique<TVirtualTracker>(device, rig.Output, now);
    if (!rig.Output.empty()) {
      slot.LockFile = std::filesystem::path(rig.Output) / (FileStem(device.Serial) + ".lock");
    }
    slots_.push_back(std::move(slot));
  }
  outages_.clear();
  for (const auto& outage : rig.Outages) {
    if (outage.Channel != channel_) continue;
    // Outages are counted from the load. For example, FromMs 1000 and ForMs 500, loaded at 20000,
    // give [21000, 21500).
    outages_.emplace_back(now + outage.FromMs, now + outage.FromMs + outage.ForMs);
  }
  advancedMs_ = now;
  loaded_ = true;
}

void TSimBus::Load(const TSimRig& rig) {
  {
    std::lock_guard lock(mu_);
    LoadLocked(rig);
    loadError_.clear();
    // The load itself is one event for the listener.
    ++pendingEvents_;
    StartTimer();
  }
  cv_.notify_all();
}

void TSimBus::EnsureLoaded() {
  std::lock_guard lock(mu_);
  if (loaded_) return;
  // loaded_ is set before the rig is read, so a rig that failed to load is not retried on every
  // call.
  loaded_ = true;
  StartTimer();
  const std::string path = EnvironmentOr("VLFW_SIM", "");
  if (path.empty()) return;
  std::string error;
  if (auto rig = LoadRig(path, error)) {
    LoadLocked(*rig);
  } else {
    std::fprintf(stderr, "virtual rig: %s\n", error.c_str());
    loadError_ = error;
  }
}

std::string TSimBus::LoadError() {
  EnsureLoaded();
  std::lock_guard lock(mu_);
  return loadError_;
}

void TSimBus::StartTimer() {
  // At most one timer thread runs, and none is started after Shutdown.
  if (timer_.joinable() || stop_) return;
  try {
    timer_ = std::thread([this] { TimerLoop(); });
  } catch (const std::system_error&) {
    // No timer: devices still answer, but one that left the bus stays away.
  }
}

void TSimBus::Shutdown() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // The join happens outside mu_, because the timer thread needs mu_ to see stop_ and leave.
  if (timer_.joinable()) timer_.join();
  std::lock_guard lock(mu_);
  for (auto& slot : slots_) slot.Tracker->SaveFlash();
}

void TSimBus::SaveAfterThreadsEnded() {
  // No lock is taken, since a thread that ended while holding mu_ would leave it locked forever.
  for (auto& slot : slots_) slot.Tracker->SaveFlash();
}

void TSimBus::SetChangeCallback(void (*callback)(void*), void* context) {
  std::lock_guard callbackLock(callbackMu_);
  std::lock_guard lock(mu_);
  // A new listener hears only of what happens from now on.
  AdvanceAll(NowMs());
  pendingEvents_ = 0;
  ++callbackGeneration_;
  callback_ = callback;
  callbackContext_ = context;
}

void TSimBus::AdvanceAll(uint64_t nowMs) {
  for (auto& slot : slots_) {
    slot.Tracker->Advance(nowMs);
    const uint64_t changes = slot.Tracker->ChangeCount();
    // Only the changes since the previous pass are added.
    pendingEvents_ += changes - slot.SeenChanges;
    slot.SeenChanges = changes;
  }
  // A library back from an outage is announced, as its devices coming back would be.
  for (const auto& [from, until] : outages_) {
    // Each outage is counted once, in the pass whose window (advancedMs_, nowMs] holds its end.
    // With passes at 21400 and 21600, an outage ending at 21500 is counted at 21600.
    pendingEvents_ += advancedMs_ < until && until <= nowMs;
  }
  // The max keeps a caller with an older time from moving this back and announcing an outage
  // twice.
  advancedMs_ = std::max(advancedMs_, nowMs);
  if (pendingEvents_ != 0) cv_.notify_all();  // wakes the timer thread to report them
}

void TSimBus::TimerLoop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    AdvanceAll(NowMs());
    if (pendingEvents_ != 0) {
      // A burst above 16 events is reported as 16 calls; the rest are dropped.
      const uint64_t events = std::min<uint64_t>(pendingEvents_, 16);
      const uint64_t generation = callbackGeneration_;
      pendingEvents_ = 0;
      // mu_ is released so the callback can call into the bus.
      lock.unlock();
      {
        std::lock_guard callbackLock(callbackMu_);
        // Events taken before the listener changed were not the new listener's.
        for (uint64_t i = 0; i < events && callback_ != nullptr; ++i) {
          if (generation == callbackGeneration_) callback_(callbackContext_);
        }
      }
      lock.lock();
      continue;
    }
    std::optional<uint64_t> next;
    // The timer sleeps until the earliest tracker event or outage end still to come.
    for (const auto& slot : slots_) {
      if (auto at = slot.Tracker->NextEventMs()) next = next ? std::min(*next, *at) : *at;
    }
    for (const auto& [from, until] : outages_) {
      if (until > advancedMs_) next = next ? std::min(*next, until) : until;
    }
    // WakeNeeded reads this, and UINT64_MAX means a wait without limit.
    timerWakeMs_ = next ? *next : UINT64_MAX;
    if (next) {
      cv_.wait_until(lock, At(*next));
    } else {
      cv_.wait(lock);
    }
    timerWakeMs_ = 0;
  }
}

bool TSimBus::WakeNeeded(const TVirtualTracker& tracker) const {
  // A waiting Read may now have its bytes, and pending events need the timer to report them.
  if (readersWaiting_ != 0 || pendingEvents_ != 0) return true;
  const std::optional<uint64_t> next = tracker.NextEventMs();
  // The timer is woken only when the tracker's next event comes before its planned wake.
  return next && *next < timerWakeMs_;
}

bool TSimBus::Out(uint64_t nowMs) const {
  // An outage is half-open: the device is out from its start and back at its end.
  return std::any_of(outages_.begin(), outages_.end(),
                     [&](const auto& o) { return nowMs >= o.first && nowMs < o.second; });
}

TSimBus::THandle* TSimBus::Find(void* handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second.get();
}

TSimBus::TSlot* TSimBus::Live(THandle& h) {
  if (h.Rig != rig_ || h.Slot >= slots_.size()) return nullptr;
  TSlot& slot = slots_[h.Slot];
  const TVirtualTracker& t = *slot.Tracker;
  // A device that left and came back has a new generation, so handles from its earlier stay fail
  // here.
  return t.Present() && t.Generation() == h.Generation ? &slot : nullptr;
}

TSimBus::TResult TSimBus::Reach(void* handle, bool argumentsValid, TReached& reached) {
  reached.Handle = Find(handle);
  if (reached.Handle == nullptr) return rInvalidHandle;
  if (!argumentsValid) return rInvalidArgument;
  reached.Now = NowMs();
  AdvanceAll(reached.Now);
  if (Out(reached.Now)) return rDead;
  reached.Slot = Live(*reached.Handle);
  return reached.Slot == nullptr ? rDead : rOk;
}

TSimBus::TResult TSimBus::List(std::vector<TListing>& list) {
  EnsureLoaded();
  std::lock_guard lock(mu_);
  const uint64_t now = NowMs();
  AdvanceAll(now);
  list.clear();
  if (Out(now)) return rDead;
  for (size_t i = 0; i < slots_.size(); ++i) {
    TSlot& slot = slots_[i];
    const TVirtualTracker& t = *slot.Tracker;
    if (!t.Present()) continue;
    const TSimDevice& d = t.Config();
    TListing item;
    item.Serial = d.Serial;
    // The first EmptyDescriptionListings listings show an empty description. With 2, the third
    // List is the first to show it.
    item.Description = slot.Listings < d.Faults.EmptyDescriptionListings ? "" : d.Description;
    ++slot.Listings;
    item.UsbId = d.UsbId;
    // Locations start at 0x100 and follow the slot order.
    item.Location = static_cast<uint32_t>(0x100 + i);
    THandle* open = slot.OpenHandle ? Find(slot.OpenHandle) : nullptr;
    if (open != nullptr && Live(*open) != nullptr) item.Handle = slot.OpenHandle;
    list.push_back(std::move(item));
  }
  return rOk;
}

TSimBus::TResult TSimBus::Open(std::string_view serial, std::optional<uint16_t> usbId,
                               void*& handle) {
  EnsureLoaded();
  std::lock_guard lock(mu_);
  const uint64_t now = NowMs();
  AdvanceAll(now);
  if (Out(now)) return rDead;
  for (size_t i = 0; i < slots_.size(); ++i) {
    TSlot& slot = slots_[i];
    TVirtualTracker& t = *slot.Tracker;
    if (!t.Present() || t.Config().Serial != serial) continue;
    if (usbId && t.Config().UsbId != *usbId) continue;
    THandle* open = slot.OpenHandle ? Find(slot.OpenHandle) : nullptr;
    if (open != nullptr && Live(*open) != nullptr) return rBusy;
    // A handle from before the device left the bus holds it no more: its lock goes, or this
    // process would find its own device busy (flock is per open file, not per process).
    if (open != nullptr) open->Lock.reset();
    // The handle is tied to this rig, this slot and the tracker's current stay on the bus.
    auto h = std::make_unique<THandle>(THandle{rig_, i, t.Generation(), 0, nullptr});
    if (!slot.LockFile.empty()) {
      bool held = false;
      h->Lock = TFileLock::TryAcquire(slot.LockFile, &held);
      if (held) return rBusy;  // a folder that takes no lock file leaves the device unshared
    }
    // The handle object's own address is the handle given out.
    handle = h.get();
    handles_.emplace(handle, std::move(h));
    slot.OpenHandle = handle;
    // A fresh open starts from a reset link, and AdvanceAll then counts any change this causes.
    t.ResetLink(now);
    AdvanceAll(now);
    return rOk;
  }
  return rNotFound;
}

TSimBus::TResult TSimBus::Close(void* handle) {
  {
    std::lock_guard lock(mu_);
    THandle* h = Find(handle);
    if (h == nullptr) return rInvalidHandle;
    if (TSlot* slot = Live(*h)) {
      slot->Tracker->ResetLink(NowMs());
      slot->Tracker->SaveFlash();
      AdvanceAll(NowMs());
    }
    // OpenHandle is cleared only while it still names this handle, so a newer open on the same
    // slot keeps it.
    if (h->Rig == rig_ && h->Slot < slots_.size() && slots_[h->Slot].OpenHandle == handle) {
      slots_[h->Slot].OpenHandle = nullptr;
    }
    handles_.erase(handle);
  }
  // A Read waiting on this handle wakes, finds it gone and returns rInvalidHandle.
  cv_.notify_all();
  return rOk;
}

TSimBus::TResult TSimBus::SetTimeouts(void* handle, uint32_t readMs, uint32_t /*writeMs*/) {
  std::lock_guard lock(mu_);
  TReached r;
  if (const TResult result = Reach(handle, true, r); result != rOk) return result;
  // Only the read time-out is kept; writes never wait.
  r.Handle->ReadTimeoutMs = readMs;
  return rOk;
}

TSimBus::TResult TSimBus::Write(void* handle, const uint8_t* data, uint32_t count,
                                uint32_t& written) {
  written = 0;
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    TReached r;
    // A null buffer is valid only with a zero count.
    if (const TResult result = Reach(handle, data != nullptr || count == 0, r); result != rOk) {
      return result;
    }
    r.Slot->Tracker->Receive(data, count, r.Now);
    AdvanceAll(r.Now);
    // Every write is taken whole.
    written = count;
    wake = WakeNeeded(*r.Slot->Tracker);
  }
  if (wake) cv_.notify_all();
  return rOk;
}

TSimBus::TResult TSimBus::Read(void* handle, uint8_t* buffer, uint32_t count, uint32_t& received,
                               bool wait) {
  received = 0;
  bool wake = false;
  std::unique_lock lock(mu_);
  THandle* h = Find(handle);
  if (h == nullptr) return rInvalidHandle;
  if (buffer == nullptr && count != 0) return rInvalidArgument;
  uint64_t now = NowMs();
  std::optional<uint64_t> deadline;
  // Without wait the deadline is now; a time-out of 0 leaves no deadline at all.
  if (!wait) {
    deadline = now;
  } else if (h->ReadTimeoutMs != 0) {
    deadline = now + h->ReadTimeoutMs;
  }
  for (;;) {
    AdvanceAll(now);
    TSlot* slot = Live(*h);
    if (slot == nullptr) return rDead;
    TVirtualTracker& t = *slot->Tracker;
    const size_t available = t.Available(now);
    // The read returns once enough bytes are there or the deadline has passed, taking what is
    // available, possibly nothing.
    if (available >= count || (deadline && now >= *deadline)) {
      received = static_cast<uint32_t>(t.Take(buffer, std::min<size_t>(available, count), now));
      AdvanceAll(now);
      wake = WakeNeeded(t);
      break;
    }
    std::optional<uint64_t> until = deadline;
    // The wait lasts until the deadline or the tracker's next reply or event, whichever comes
    // first.
    for (auto at : {t.NextDueAfter(now), t.NextEventMs()}) {
      if (at) until = until ? std::min(*until, *at) : *at;
    }
    // WakeNeeded sees this count and wakes the waiting Reads after writes.
    ++readersWaiting_;
    if (until) {
      cv_.wait_until(lock, At(*until));
    } else {
      cv_.wait(lock);
    }
    --readersWaiting_;
    now = NowMs();
    h = Find(handle);  // closed by another thread meanwhile?
    if (h == nullptr) return rInvalidHandle;
  }
  lock.unlock();
  if (wake) cv_.notify_all();
  return rOk;
}

TSimBus::TResult TSimBus::QueueStatus(void* handle, uint32_t& received) {
  received = 0;
  std::lock_guard lock(mu_);
  TReached r;
  if (const TResult result = Reach(handle, true, r); result != rOk) return result;
  // The count is clamped to the 32-bit range of the result.
  received = static_cast<uint32_t>(std::min<size_t>(r.Slot->Tracker->Available(r.Now), 0xFFFFFFFF));
  return rOk;
}

TSimBus::TResult TSimBus::Purge(void* handle) {
  std::lock_guard lock(mu_);
  TReached r;
  if (const TResult result = Reach(handle, true, r); result != rOk) return result;
  // A purge drops what is queued by resetting the link.
  r.Slot->Tracker->ResetLink(r.Now);
  AdvanceAll(r.Now);
  return rOk;
}

}  // namespace vlfw::sim
