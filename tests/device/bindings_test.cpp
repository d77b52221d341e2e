#include "device/bindings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "device/kernel_ftdi.h"
#include "support/loaded_library.h"

namespace vlfw {
namespace {

bool IsLoaded(const char* path) {
  return test::LoadedLibrary(path) != nullptr;
}

TEST(Bindings, CompleteFtdiLibraryBindsEverySlotAndTheHook) {
  auto lib = BindFtdiLibrary(VLFW_STUB_FTDI_FULL);
  ASSERT_NE(lib, nullptr);
  EXPECT_TRUE(lib->Module.IsOpen());
  for (void* slot :
       {reinterpret_cast<void*>(lib->FT_Close), reinterpret_cast<void*>(lib->FT_ResetDevice),
        reinterpret_cast<void*>(lib->FT_Read), reinterpret_cast<void*>(lib->FT_Write),
        reinterpret_cast<void*>(lib->FT_SetTimeouts), reinterpret_cast<void*>(lib->FT_GetStatus),
        reinterpret_cast<void*>(lib->FT_CreateDeviceInfoList),
        reinterpret_cast<void*>(lib->FT_GetDeviceInfoList),
        reinterpret_cast<void*>(lib->FT_OpenEx)}) {
    EXPECT_NE(slot, nullptr);
  }
  EXPECT_NE(lib->SetChangeCallback, nullptr);
  d2xx::DWORD count = 0;
  EXPECT_EQ(lib->FT_CreateDeviceInfoList(&count), d2xx::FT_OK);
  EXPECT_EQ(count, 3u);  // the stub's answer: the slot reaches the library
}

TEST(Bindings, CompleteUsbLibraryBindsWithoutTheOptionalHook) {
  auto lib = BindUsbLibrary(VLFW_STUB_USB_FULL);
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(lib->KS_Purge, nullptr);
  EXPECT_NE(lib->KS_SetTimeouts, nullptr);
  EXPECT_EQ(lib->SetChangeCallback, nullptr);
  uint32_t count = 5;
  EXPECT_EQ(lib->KS_GetListDevices(vlusb::kListAll, nullptr, &count), 0u);
  EXPECT_EQ(count, 4u);
}

// A library lacking one name counts as missing and is unloaded again.
TEST(Bindings, LibraryLackingOneNameIsNotBoundAndUnloaded) {
  EXPECT_EQ(BindFtdiLibrary(VLFW_STUB_FTDI_PARTIAL), nullptr);
  EXPECT_FALSE(IsLoaded(VLFW_STUB_FTDI_PARTIAL));
  EXPECT_EQ(BindUsbLibrary(VLFW_STUB_USB_PARTIAL), nullptr);
  EXPECT_FALSE(IsLoaded(VLFW_STUB_USB_PARTIAL));
}

TEST(Bindings, MissingFileIsNotBound) {
  EXPECT_EQ(BindFtdiLibrary("/nonexistent/libftd2xx.so"), nullptr);
  EXPECT_EQ(BindUsbLibrary("/nonexistent/libvlusb.so"), nullptr);
  // A file of the other kind lacks every name.
  EXPECT_EQ(BindFtdiLibrary(VLFW_STUB_USB_FULL), nullptr);
  EXPECT_EQ(BindUsbLibrary(VLFW_STUB_FTDI_FULL), nullptr);
}

// The environment names the library; the FTDI channel falls back to the kernel driver's ttys
// whenever the D2XX library does not bind, and "kernel" asks for them outright.
TEST(Bindings, EnvironmentNamesTheLibrary) {
  struct TCase {
    const char* ftdiPath;
    const char* usbPath;
    bool bound;
    std::string ftdiBackend;
  };
  for (const TCase& c :
       {TCase{VLFW_STUB_FTDI_FULL, VLFW_STUB_USB_FULL, true, VLFW_STUB_FTDI_FULL},
        TCase{VLFW_STUB_FTDI_PARTIAL, VLFW_STUB_USB_PARTIAL, false, kKernelFtdiBackend},
        TCase{"/nonexistent/a.so", "/nonexistent/b.so", false, kKernelFtdiBackend},
        TCase{"kernel", VLFW_STUB_USB_FULL, true, kKernelFtdiBackend}}) {
    setenv(kFtdiLibraryEnv, c.ftdiPath, 1);
    setenv(kUsbLibraryEnv, c.usbPath, 1);
    const auto ftdi = BindFtdiLibrary();
#ifdef _WIN32
    // Windows has no kernel backend: without the library the FTDI channel has none.
    if (c.ftdiBackend == kKernelFtdiBackend) {
      EXPECT_EQ(ftdi, nullptr) << c.ftdiPath;
      EXPECT_EQ(BindUsbLibrary() != nullptr, c.bound) << c.usbPath;
      continue;
    }
#endif
    ASSERT_NE(ftdi, nullptr) << c.ftdiPath;
    EXPECT_EQ(ftdi->Backend, c.ftdiBackend) << c.ftdiPath;
    EXPECT_EQ(ftdi->Module.IsOpen(), c.ftdiBackend != kKernelFtdiBackend) << c.ftdiPath;
    EXPECT_EQ(BindUsbLibrary() != nullptr, c.bound) << c.usbPath;
  }
  unsetenv(kFtdiLibraryEnv);
  unsetenv(kUsbLibraryEnv);
}

}  // namespace
}  // namespace vlfw
