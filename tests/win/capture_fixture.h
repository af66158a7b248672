// A test host with the real Huxel64.dll and a connection to the simulated driver, one per test suite.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "sim/driver/sim_driver_client.h"
#include "tests/support/win/driver_fixture.h"
#include "tests/win/capture_host.h"

namespace tessel::testing {

class HostWithDriver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_host = std::make_unique<CaptureHost>();
    s_driver = std::make_unique<std::optional<sim::SimDriver>>(sim::SimDriver::Open());
  }
  static void TearDownTestSuite() {
    s_host.reset();
    s_driver.reset();
  }
  // Checks both exist and empties the driver's log and queues; only the plain device is present.
  static void Prepare() {
    ASSERT_TRUE(s_host->loaded()) << "Huxel64.dll did not load";
    ASSERT_TRUE(s_driver->has_value()) << "the simulated driver is not running";
    ASSERT_TRUE(ResetDriver(driver()));
  }

  static CaptureHost& host() { return *s_host; }
  static sim::SimDriver& driver() { return **s_driver; }

 private:
  static inline std::unique_ptr<CaptureHost> s_host;
  static inline std::unique_ptr<std::optional<sim::SimDriver>> s_driver;
};

}  // namespace tessel::testing
