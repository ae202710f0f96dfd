// Internal to the PSD codec: PackBits, the byte-oriented run-length coding
// of the composite's rows.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging::psd {

// Decodes one row of exactly rowBytes from src (srcBytes long); raises when
// the packets give fewer bytes or more.
void UnpackBitsRow(const uint8_t* src, int64_t srcBytes, uint8_t* dst, int64_t rowBytes);

// Appends the PackBits form of one row.
void PackBitsRow(const uint8_t* src, int64_t count, std::vector<uint8_t>& out);

}  // namespace imaging::psd
