// Waiting without freezing the front end: the wait hands the time to the
// window's event queue over and over.
#pragma once

#include <cstdint>
#include <functional>

namespace app {

// Dispatches the front end's pending events (the window's process-messages).
using TMessagePump = std::function<void()>;

// Returns after at least the given time, calling the pump over and over
// while waiting (it never sleeps, so a click is handled inside the wait).
void WaitWithMessages(int32_t milliseconds, const TMessagePump& pump);

}  // namespace app
