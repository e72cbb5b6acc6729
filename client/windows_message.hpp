// Windows only: error texts for the system's two kinds of error code.
#pragma once

#include <string>
#include <string_view>

namespace gameclient {

// FormatMessage's text for a Win32 or Winsock error code, without its trailing
// period and line end; "error <code>" when the system has none.
std::string windowsMessage(unsigned long code);

// "<call> failed with status 0x<status>", for the NTSTATUS results of CNG, which
// FormatMessage does not describe.
std::string ntStatusText(std::string_view call, long status);

}  // namespace gameclient
