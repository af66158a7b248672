// The notebook each end-to-end test starts on: no firmware log, no mode state file, the simulated
// driver reached, with nothing queued and an empty log.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <optional>

#include "sim/common/notebook_logs.h"
#include "sim/driver/sim_driver_client.h"

namespace tessel::testing {

class FreshNotebook : public ::testing::Test {
 protected:
  void SetUp() override {
    ::DeleteFileW(kFirmwareLog);
    ::SetFileAttributesW(kModeFile, FILE_ATTRIBUTE_NORMAL);  // a test before may have left it read-only
    ::DeleteFileW(kModeFile);
    m_driver = sim::SimDriver::Open();
    ASSERT_TRUE(m_driver.has_value()) << "the simulated driver is not running";
    ASSERT_TRUE(m_driver->ClearAll());
  }

  std::optional<sim::SimDriver> m_driver;
  std::size_t m_firmwareLine = 0;  // the firmware log's next block to read
};

}  // namespace tessel::testing
