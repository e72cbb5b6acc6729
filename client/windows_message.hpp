// Windows only: the system's own text for an error code.
#pragma once

#include <string>

namespace gameclient {

// FormatMessage's text for code, without its trailing period and line end;
// "error <code>" when the system has none.
std::string windowsMessage(unsigned long code);

}  // namespace gameclient
