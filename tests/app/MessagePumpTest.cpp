// Tests of the message-pumping wait.
#include "app/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>

namespace app {
namespace {

TEST(MessagePump, PumpsUntilTheTimeIsUp) {
  int pumps = 0;
  const auto start = std::chrono::steady_clock::now();
  WaitWithMessages(30, [&] { ++pumps; });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  EXPECT_GT(pumps, 1);
  pumps = 0;
  WaitWithMessages(0, [&] { ++pumps; });
  EXPECT_GE(pumps, 1);  // the pump runs at least once
}

}  // namespace
}  // namespace app
