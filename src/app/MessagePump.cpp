// The message-pumping wait.
#include "app/MessagePump.h"

#include <chrono>

namespace app {

namespace {

// A 32-bit millisecond tick count; differences are taken modulo 2^32, so a
// wrap of the counter during a wait does no harm.
uint32_t TickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

void WaitWithMessages(int32_t milliseconds, const TMessagePump& pump) {
  const uint32_t start = TickCount();
  do {
    if (pump) pump();
    // "<=": a count that moved by n ticks may stand for just over n-1 ms.
  } while (static_cast<int64_t>(static_cast<uint32_t>(TickCount() - start)) <= milliseconds);
}

}  // namespace app
