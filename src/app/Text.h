// Plain text helpers of the front ends: trimming and ASCII upper case.
#pragma once

#include <string>

namespace app {

// Trims white space from both ends.
std::string TrimText(const std::string& text);

// ASCII letters a-z turned to upper case.
std::string UpperCaseText(const std::string& text);

}  // namespace app
