#pragma once
#include <cstdint>

namespace vlfw {

// The outcome of one device's update (TWriteThread::ErrorCode, PrepareLayout's ErrorCode); the
// numbers are those the panel and the log show.
enum TUpdateError : int32_t {
  ueNone = 0,
  ueImageNotLoaded = 1,
  ueNoLayout = 2,
  ueBlockDoesNotFit = 3,  // an image block outside the device's sectors
  ueImageEmpty = 4,
  ueEraseFailed = 5,
  ueWriteFailed = 6,
  ueChannelNotOpened = 7,
  ueNotCompatible = 9,
  ueInterrupted = 10,    // stopped between sectors before every sector was written
  ueFinishNotSent = 11,  // every sector was written, but the finishing request could not be sent
  ueProcessorIdNotRead = 12,  // the device never gave its processor id: nothing was sent to it
  ueProtectedSectors = 13,    // finished, but sectors answered "protected" and kept old bytes
  // Never a worker's: vlfw's own results for a device.
  ueBootloaderNotStarted = 100,  // its bootloader could not be started
  ueNeverBack = 101,             // sent to its bootloader, never listed again
  ueVersionMismatch = 102,       // written, but reports another version than the image's
  ueNotVerified = 103,           // written, but could not be identified again to check
  ueNotIdentified = 104,         // listed, but every identification pass failed: never written
  ueAlreadyCurrent = 105,        // already held the image's version: left alone
  ueDisconnected = 106,          // unplugged during its update: may be left half-written
};

}  // namespace vlfw
