#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/entry.h"

namespace vlfw {

// Ordered list of device records; it owns them.
using TDevList = std::vector<std::unique_ptr<TDevEntry>>;

// First record with that serial number, or null.
TDevEntry* FindDevice(TDevList& list, int32_t serialNumber);
// Destroys the first record with that serial number; nothing when none.
void RemoveDevice(TDevList& list, int32_t serialNumber);
// Exactly this record (two records may share a serial number), or list.end().
TDevList::iterator FindEntry(TDevList& list, const TDevEntry* entry);

struct TReconcileResult {
  // Registered devices listed again, in COM mode: "Device connected" is logged for each, after
  // the lock is released.
  std::vector<int32_t> ConnectedAgain;
  // Text of an error that ended the walk (message 36), when `Failed`.
  bool Failed = false;
  std::string Error;
};

// Merges a scan's new records with the registry under `deviceLock`: a registered device listed
// again absorbs the first new record with its serial number, unless it is to be identified
// afresh (Reidentify, no update running): then the new record stays, with StartedBefore when the
// registered one was told to start its bootloader. A registered device not listed is
// marked Removed and its update asked to stop (`askToStop`, called under the lock; it must not
// wait for anything). A Removed record listed again gets ListedAgain, cleared when a later pass
// misses it again. Records of the channels in `unlisted` (their listing failed, which says
// nothing about what is attached) are left as they are. Logs nothing itself: the caller logs the
// result once the lock is free.
TReconcileResult Reconcile(TDevList& known, std::mutex& deviceLock, TDevList& fresh, bool comMode,
                           const std::function<void(TDevEntry&)>& askToStop,
                           const std::vector<TChannelKind>& unlisted = {});

}  // namespace vlfw
