// The simulated driver as the Windows tests start from it: connected, its log and queues empty, and only
// the plain control device present.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "sim/driver/sim_driver_client.h"

namespace tessel::testing {

// Empties the driver's log and queues and leaves only the plain device present.
inline ::testing::AssertionResult ResetDriver(sim::SimDriver& driver) {
  if (!driver.ClearAll()) return ::testing::AssertionFailure() << "the driver's log and queues were not emptied";
  if (!driver.SetPresent(false, true)) return ::testing::AssertionFailure() << "the plain device was not made present";
  return ::testing::AssertionSuccess();
}

// A connection of its own per test, reset before the test.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sim::SimDriver::Open();
    ASSERT_TRUE(opened) << "the HuxelSim service is not running in this prefix";
    m_driver.emplace(std::move(*opened));
    ASSERT_TRUE(ResetDriver(driver()));
  }

  sim::SimDriver& driver() { return *m_driver; }

 private:
  std::optional<sim::SimDriver> m_driver;
};

}  // namespace tessel::testing
