// What a wait on the driver does at its bound (capture/driver_wait.h).
#include "capture/driver_wait.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace huxel {
namespace {

// A request or a reader's thread that ends after the waits the script says, or at the handle's close.
class ScriptedWait final : public DriverWaitPort {
 public:
  std::deque<bool> endsWithin;  // each bounded wait's outcome
  bool endsAtClose = true;      // the handle's cleanup ends it
  std::vector<std::string> steps;

  bool WaitFor(std::uint32_t ms) override {
    steps.push_back(ms == kWithoutBound ? "wait without bound" : "wait " + std::to_string(ms) + " ms");
    if (ms == kWithoutBound) {
      EXPECT_TRUE(m_closed && endsAtClose) << "a wait without bound that nothing ends";
      return true;
    }
    const bool ended = !endsWithin.empty() && endsWithin.front();
    if (!endsWithin.empty()) endsWithin.pop_front();
    return ended;
  }
  void CloseDevice() override {
    steps.push_back("close device");
    m_closed = true;
  }

 private:
  bool m_closed = false;
};

TEST(DriverWait, AtTheBoundTheHandleClosesAndTheWaitGoesOnUntilTheEnd) {
  struct Row {
    const char* name;
    std::deque<bool> endsWithin;
    DriverWaitEnd end;
    std::vector<std::string> steps;
  };
  const std::vector<Row> rows{
      {"ends within the bound", {true}, DriverWaitEnd::InTime, {"wait 2000 ms"}},
      {"kept past the bound (a cancel not honoured)",
       {false},
       DriverWaitEnd::DeviceClosed,
       {"wait 2000 ms", "close device", "wait without bound"}},
  };
  for (const Row& row : rows) {
    ScriptedWait wait;
    wait.endsWithin = row.endsWithin;
    EXPECT_EQ(WaitForDriver(wait), row.end) << row.name;
    EXPECT_EQ(wait.steps, row.steps) << row.name;
  }
}

}  // namespace
}  // namespace huxel
