// Stand-in driver libraries for the binding tests. STUB_FTDI or STUB_USB picks the function set;
// STUB_OMIT_<NAME> leaves one name out; STUB_HOOK adds the optional change hook.
#include <cstdint>

extern "C" {

#ifdef STUB_FTDI
using Status = uint32_t;
Status FT_Close(void*) {
  return 0;
}
Status FT_ResetDevice(void*) {
  return 0;
}
Status FT_Read(void*, void*, uint32_t, uint32_t* got) {
  *got = 0;
  return 0;
}
Status FT_Write(void*, void*, uint32_t count, uint32_t* written) {
  *written = count;
  return 0;
}
Status FT_SetTimeouts(void*, uint32_t, uint32_t) {
  return 0;
}
Status FT_GetStatus(void*, uint32_t* rx, uint32_t* tx, uint32_t* events) {
  *rx = *tx = *events = 0;
  return 0;
}
// Counts three devices, while the fill below reports none.
Status FT_CreateDeviceInfoList(uint32_t* count) {
  *count = 3;
  return 0;
}
Status FT_GetDeviceInfoList(void*, uint32_t* count) {
  *count = 0;
  return 0;
}
#ifndef STUB_OMIT_FT_OPENEX
// Returns a nonzero status and writes no handle, so every open through this stub fails.
Status FT_OpenEx(void*, uint32_t, void**) {
  return 2;
}
#endif
#endif

#ifdef STUB_USB
using Status = uint32_t;
// Counts four devices but writes no records into the buffer.
Status KS_GetListDevices(uint32_t, void*, uint32_t* count) {
  *count = 4;
  return 0;
}
Status KS_OpenDevice(uint16_t, const char*, void**) {
  return 1;
}
Status KS_CloseDevice(void**) {
  return 0;
}
Status KS_ReadNotTimeOut(void*, void*, uint32_t, uint32_t* got) {
  *got = 0;
  return 0;
}
// Returns status 1 and leaves the written count untouched.
Status KS_Write(void*, const void*, uint32_t, uint32_t*) {
  return 1;
}
#ifndef STUB_OMIT_KS_PURGE
Status KS_Purge(void*) {
  return 0;
}
#endif
Status KS_SetTimeouts(void*, uint32_t, uint32_t) {
  return 0;
}
#endif

#ifdef STUB_HOOK
// An empty body: the optional hook exists as a symbol, and calls through it do nothing.
void VlSimSetChangeCallback(void (*)(void*), void*) {}
#endif

}  // extern "C"
