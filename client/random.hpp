// Bytes from the system's cryptographic random source.
#pragma once

#include <cstdint>
#include <span>

#include "error.hpp"

namespace gameclient {

// Fills out entirely; errors read "read random source: <reason>".
Status fillRandom(std::span<std::uint8_t> out);

}  // namespace gameclient
