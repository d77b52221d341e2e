/*
 * Runs one device's firmware update on its own thread. Run resets the result fields, calls
 * RunSteps inside a catch-all and frees the loaded blocks, so a result is recorded however
 * RunSteps ends. RunSteps loads the image through the host, prepares the layout, opens the
 * device's channel and checks compatibility. It then erases and writes each sector in range,
 * ending with Finish or AbortUpdate. ErrorCode, Succeeded, Sector, LastResponse and
 * ProtectedSectors carry the outcome.
 */
#include "update/write_thread.h"

#include <algorithm>

#include "platform/timer_resolution.h"
#include "protocol/commands.h"
#include "update/compatibility.h"
#include "update/layouts.h"

namespace vlfw {
namespace {
// Bytes per write frame. Every sector size in the layouts is a multiple of both, so a 4 KiB sector
// splits into 8 parts, or 32 for a VLBT image.
constexpr uint32_t kPartSize = 512;
constexpr uint32_t kVlbtPartSize = 128;
}  // namespace

TWriteThread::TWriteThread(IWorkerHost& host, IDeviceAccess& devices, TOptions& options,
                           IClock& clock, TDevEntry& device)
    : Device(device), host_(host), devices_(devices), options_(options), clock_(clock) {}

// Joins so the thread, whose Run uses this object, does not outlive it.
TWriteThread::~TWriteThread() {
  thread_.Join();
}

void TWriteThread::Start(std::function<void()> onDone) {
  thread_.Start([this] { Run(); }, std::move(onDone));
}

void TWriteThread::Join() {
  thread_.Join();
}

void TWriteThread::Detach() {
  thread_.Detach();
}

int32_t TWriteThread::Elapsed() const {
  return static_cast<int32_t>(clock_.NowMs() - startTick_);
}

void TWriteThread::Log(TLogKind kind, const std::string& text) {
  host_.SyncLog(kind, Device.SerialNumber, text);
}

void TWriteThread::ShowProgress(uint32_t totalParts) {
  // Widened before multiplying so the product cannot overflow 32 bits; 8 of 16 parts shows 50, and
  // zero total parts shows 0.
  const int percent =
      totalParts == 0 ? 0 : static_cast<int>(uint64_t{partsDone_} * 100 / totalParts);
  host_.SyncProgress(Device, percent);
}

std::string ProtectedSectorsText(const std::vector<int>& sectors) {
  std::string list;
  for (int sector : sectors) list += (list.empty() ? "" : ", ") + std::to_string(sector);
  return MsgF(msWrittenExceptProtected, list);
}

void TWriteThread::Run() {
  ErrorCode = ueNone;
  ProtectedSectors.clear();
  LastResponse = 0;
  lastHeader_ = {};
  startTick_ = clock_.NowMs();
  const TFineTimer fineTimer;  // the FTDI channel's 1 ms pauses
  try {
    RunSteps();
  } catch (...) {
    // Nothing may leave the thread; the update ends as one whose image could not be used.
    ErrorCode = ueImageNotLoaded;
    Succeeded = false;
  }
  // Reached on both paths, including after an exception.
  FreeBlocks(blocks_);
  ElapsedMs = Elapsed();
}

void TWriteThread::RunSteps() {
  // Checked before the image is loaded or the channel opened, so such a device gets no command.
  if (Device.ProcessorIdLost) {
    // Any layout chosen without the id could put the first erase below the application.
    Log(lkError, Msg(msProcessorIdNotRead));
    ErrorCode = ueProcessorIdNotRead;
    return;
  }
  std::string loadError;
  // On failure, Device gets no VLBT flag and start address 0, and every step below is skipped.
  if (!host_.SyncLoadFirmware(blocks_, loadedImage_, loadError)) {
    Device.IsVlbt = false;
    Device.StartAddress = 0;
    ErrorCode = ueImageNotLoaded;
  } else {
    Device.IsVlbt = loadedImage_.IsVlbt;
    Device.StartAddress = loadedImage_.StartAddress;
  }

  if (ErrorCode == ueNone) {
    partSize_ = Device.IsVlbt ? kVlbtPartSize : kPartSize;
    TWorkerLog log(host_);
    const TPreparedLayout layout =
        PrepareLayout(Device.ProcessorId, Device.IsVlbt, Device.StartAddress, partSize_, blocks_,
                      log, Device.SerialNumber);
    // A layout error is kept, but the channel is still opened and compatibility still checked. A
    // channel or compatibility failure replaces the code, and with any code set no sector is
    // erased or written.
    ErrorCode = layout.ErrorCode;
    std::unique_ptr<IChannel> channel = devices_.ChannelFor(Device);
    if (!channel->Open()) {
      Log(lkError, Msg(msOpenFailed));
      ErrorCode = ueChannelNotOpened;
    } else {
      if (!IsImageCompatible(Device, loadedImage_, options_.SkipCompatibilityCheck, *channel,
                             log)) {
        ErrorCode = ueNotCompatible;
      }
      if (ErrorCode == ueNone) {
        Log(lkNormal, MsgF(msSectorRange, layout.FirstSector, layout.LastSector));
        partsDone_ = 0;
        // Every sector in range is erased, even one the image leaves empty.
        for (int i = layout.FirstSector; i <= layout.LastSector; ++i) {
          Sector = i;
          // Checked only between sectors, so a stop request lets the current sector finish.
          if (terminate_) {
            ErrorCode = ueInterrupted;
            break;
          }
          Log(lkNormal, MsgF(msSectorUpdating, Elapsed(), i));
          if (!EraseSector(*channel, layout, i)) {
            ErrorCode = ueEraseFailed;
            break;
          }
          if (layout.IsSectorEmpty(i)) {
            // Erased all the same: the image holds 0xFF there, not the old bytes.
            Log(lkNormal, MsgF(msSectorEmpty, Elapsed(), i));
            // Its parts still count, because TotalParts includes them.
            partsDone_ += layout.SectorSize(i) / partSize_;
            ShowProgress(layout.TotalParts);
            continue;
          }
          if (!WriteSector(*channel, layout, i)) {
            ErrorCode = ueWriteFailed;
            break;
          }
        }
        if (ErrorCode == ueNone) {
          Finish(*channel);
        } else {
          AbortUpdate(*channel);
        }
      }
      // Closed only when Open succeeded.
      channel->Close();
    }
  }
}

bool TWriteThread::EraseSector(IChannel& channel, const TPreparedLayout& layout, int sector) {
  Log(lkNormal, MsgF(msSectorErasing, Elapsed(), sector));
  const TEraseWriteCodes codes =
      EraseWriteCodes(Device.ProcessorId, loadedImage_.Family, Device.BootloaderVersion.Version);
  const TSectorReply reply = vlfw::EraseSector(channel, codes.Erase, static_cast<uint16_t>(sector),
                                               layout.SectorStart(sector));
  // LastResponse keeps the latest code any reply carried; replies without one leave it unchanged.
  if (reply.ResponseCode) LastResponse = *reply.ResponseCode;
  if (reply.Replied) lastHeader_ = reply.LastHeader;
  // A protected reply is recorded but does not fail the erase by itself; reply.Done decides that,
  // and Finish later turns the recorded sectors into ueProtectedSectors.
  if (reply.Protected) {
    Log(lkError, MsgF(msSectorEraseProtected, Elapsed()));
    NoteProtected(sector);
  }
  if (reply.Done) {
    Log(lkNormal, MsgF(msSectorEraseOk, Elapsed(), sector));
  } else {
    Log(lkError, MsgF(msSectorEraseFailed, Elapsed(), sector));
  }
  return reply.Done;
}

// The erase and each part's write can all report the same sector, so it is listed once.
void TWriteThread::NoteProtected(int sector) {
  if (std::find(ProtectedSectors.begin(), ProtectedSectors.end(), sector) == ProtectedSectors.end())
    ProtectedSectors.push_back(sector);
}

bool TWriteThread::WriteSector(IChannel& channel, const TPreparedLayout& layout, int sector) {
  Log(lkNormal, MsgF(msSectorWriting, Elapsed(), sector));
  const uint32_t start = layout.SectorStart(sector);
  // SectorData is the whole sector here, because RunSteps writes only non-empty sectors, and those
  // lie inside the buffer.
  const uint32_t parts = layout.SectorSize(sector) / partSize_;
  const std::span<const uint8_t> data = layout.SectorData(sector);
  std::vector<uint8_t> frame;
  bool written = true;
  const TEraseWriteCodes codes =
      EraseWriteCodes(Device.ProcessorId, loadedImage_.Family, Device.BootloaderVersion.Version);
  // frame is reused across parts. The loop stops at the first part not acknowledged as done,
  // without counting that part.
  for (uint32_t p = 0; p < parts; ++p) {
    Log(lkDetail, MsgF(msPartOf, Elapsed(), p, parts));
    const uint32_t address = start + p * partSize_;
    const TSectorReply reply = WritePart(channel, codes.Write, static_cast<uint16_t>(sector),
                                         address, data.subspan(p * partSize_, partSize_), frame);
    if (reply.ResponseCode) LastResponse = *reply.ResponseCode;
    if (reply.Replied) lastHeader_ = reply.LastHeader;
    if (reply.Protected) {
      Log(lkError, MsgF(msSectorWriteProtected, Elapsed()));
      NoteProtected(sector);
    }
    if (!reply.Done) {
      written = false;
      break;
    }
    ++partsDone_;
    ShowProgress(layout.TotalParts);
  }
  if (written) {
    Log(lkNormal, MsgF(msSectorWritten, Elapsed(), sector));
  } else {
    // The last reply read during the update, though the failing part may have had none.
    const TFrameHeader& h = lastHeader_;
    Log(lkError, MsgF(msSectorWriteError, Elapsed(), sector, h.Length, h.HeaderSize, h.Code,
                      h.Sector, h.Address));
  }
  return written;
}

void TWriteThread::Finish(IChannel& channel) {
  if (!FinishUpdate(channel)) {
    // The device never heard that its image is complete: that is no success.
    ErrorCode = ueFinishNotSent;
    return;
  }
  // Sent even when sectors were protected; only the outcome reflects them.
  if (options_.StartApp) {
    Log(lkNormal, Msg(msSendingStartApp));
    StartApplication(channel);
  }
  if (!ProtectedSectors.empty()) {
    // Finished as asked, but those sectors still hold what they held: no success.
    ErrorCode = ueProtectedSectors;
    return;
  }
  Succeeded = true;
}

}  // namespace vlfw
