// Internal helpers of the file layer shared by its own sources.
#pragma once

namespace imaging::detail {

// Removes every option binding to a variable inside [begin, end).
void UnbindOptionsIn(const void* begin, const void* end);

}  // namespace imaging::detail
