/*
 * Finds, removes and matches device records in an owning list, by serial number or by record
 * identity. Reconcile walks the registry once with the device lock held and folds one scan's fresh
 * records into it, destroying each fresh record that a registered one absorbs.
 */
#include "device/registry.h"

#include <algorithm>
#include <exception>

namespace vlfw {

TDevEntry* FindDevice(TDevList& list, int32_t serialNumber) {
  // Linear search; when serial numbers repeat, the earliest record wins.
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const auto& e) { return e->SerialNumber == serialNumber; });
  return it == list.end() ? nullptr : it->get();
}

void RemoveDevice(TDevList& list, int32_t serialNumber) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const auto& e) { return e->SerialNumber == serialNumber; });
  if (it != list.end()) list.erase(it);
}

TDevList::iterator FindEntry(TDevList& list, const TDevEntry* entry) {
  return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.get() == entry; });
}

TReconcileResult Reconcile(TDevList& known, std::mutex& deviceLock, TDevList& fresh, bool comMode,
                           const std::function<void(TDevEntry&)>& askToStop,
                           const std::vector<TChannelKind>& unlisted) {
  TReconcileResult result;
  // Held for the whole walk, so askToStop runs under it; the catch blocks below let the guard
  // release it and turn any exception into Failed, with records already visited keeping their
  // changes.
  std::lock_guard lock(deviceLock);
  try {
    for (auto& entry : known) {
      if (std::find(unlisted.begin(), unlisted.end(), entry->ChannelKind) != unlisted.end()) {
        continue;
      }
      if (TDevEntry* listed = FindDevice(fresh, entry->SerialNumber); listed != nullptr) {
        if (entry->Reidentify && entry->WriteThread == nullptr) {
          // The registered record is left untouched here and the fresh one stays in `fresh`, to be
          // identified again.
          listed->StartedBefore = entry->LoaderStarted && !entry->BootMode;
          continue;
        }
        RemoveDevice(fresh, entry->SerialNumber);
        if (comMode) result.ConnectedAgain.push_back(entry->SerialNumber);
        if (entry->Removed) entry->ListedAgain = true;
      } else {
        // A record already Removed and still missing passes here again, so askToStop is called on
        // every such pass while WriteThread is set.
        if (entry->WriteThread != nullptr) askToStop(*entry);
        entry->Removed = true;
        entry->ListedAgain = false;
      }
    }
  } catch (const std::exception& e) {
    result.Failed = true;
    result.Error = e.what();
  } catch (...) {
    result.Failed = true;
  }
  return result;
}

}  // namespace vlfw
