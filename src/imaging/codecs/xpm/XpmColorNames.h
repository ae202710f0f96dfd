// Internal to the XPM codec: the X11 colour names.
#pragma once

#include <cstdint>
#include <string>

namespace imaging::xpm {

// Finds a colour by name, ignoring case and blanks; false when unknown.
bool LookupColorName(const std::string& name, uint8_t& r, uint8_t& g, uint8_t& b);

}  // namespace imaging::xpm
