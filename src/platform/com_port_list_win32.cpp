#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/com_port_list.h"
#include "platform/win32_text.h"

namespace vlfw {

std::vector<std::string> ListComPorts() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::vector<std::pair<std::wstring, std::wstring>> values;  // value name, port name
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD nameSize = 256;
    wchar_t data[256] = {};
    DWORD dataBytes = sizeof data - sizeof(wchar_t);  // room for a terminator the data may lack
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &dataBytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;  // too long or not a text: skipped
    std::wstring port(data, dataBytes / sizeof(wchar_t));
    port.resize(std::wcslen(port.c_str()));
    if (!port.empty()) values.emplace_back(std::wstring(name, nameSize), std::move(port));
  }
  RegCloseKey(key);
  // The window lists them by value name (\Device\Serial0, ...), not by port name.
  std::sort(values.begin(), values.end());
  std::vector<std::string> ports;
  for (const auto& value : values) ports.push_back(Utf8FromWide(value.second));
  return ports;
}

}  // namespace vlfw
