/*
 * Drives DecodeNextKeyEvent with hand-built consumer and keyboard reports and compares the press
 * and release events as text. The decoder hands out one event per call and is called again with
 * the same report until it returns false. What it has already reported is remembered in HeldKeys,
 * which the caller keeps from report to report. DecodeAll runs that loop, and Consumer and
 * Keyboard build the two report shapes for it.
 */
#include "capture/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture/driver_protocol.h"

namespace huxel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every event a report yields, as "code state" texts, in order.
std::vector<std::string> DecodeAll(HeldKeys& held, std::uint8_t kind, const Bytes& report, std::uint8_t length) {
  std::vector<std::string> events;
  KeyEvent event{};
  // No position in the report is passed along. The loop ends because each returned event also
  // updates its flag in held, after which that key no longer differs from the report.
  while (DecodeNextKeyEvent(held, kind, report, length, event)) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %u", event.code, unsigned{event.state});
    events.emplace_back(text);
    // One report can change at most the 12 keys of its kind, so more than 24 events means the
    // flags are not being updated.
    if (events.size() > 24) break;  // a decoder that never ends fails here, not by hanging
  }
  return events;
}

// Builds the 3-byte report: id 1, then the usage low byte first, so 0x00E2 becomes 01 E2 00.
std::vector<std::string> Consumer(HeldKeys& held, std::uint16_t usage) {
  return DecodeAll(held, REPORT_KIND_CONSUMER,
                   Bytes{0x01, static_cast<std::uint8_t>(usage & 0xFF), static_cast<std::uint8_t>(usage >> 8)}, 3);
}

// Keys go into bytes 2 to 7, after the modifier and reserved bytes. An empty list becomes eight
// zero bytes, which releases every F key held.
std::vector<std::string> Keyboard(HeldKeys& held, const Bytes& keys) {
  Bytes report{0x00, 0x00};
  report.insert(report.end(), keys.begin(), keys.end());
  report.resize(8, 0);
  return DecodeAll(held, REPORT_KIND_KEYBOARD, report, 8);
}

using Events = std::vector<std::string>;

TEST(KeyDecoder, ConsumerUsageTable) {
  struct Row {
    std::uint16_t usage;
    std::uint8_t code;
  };
  // A row's position is also its index in ConsumerHeld, and its code is 0x3A plus that index:
  // 0x00E2 at index 6 has code 0x40.
  const std::vector<Row> rows{{0x0223, 0x3A}, {0x01B0, 0x3B}, {0x01B1, 0x3C}, {0x01B2, 0x3D},
                              {0x01B3, 0x3E}, {0x01B4, 0x3F}, {0x00E2, 0x40}, {0x00EA, 0x41},
                              {0x00E9, 0x42}, {0x00B6, 0x43}, {0x00CD, 0x44}, {0x00B5, 0x45}};
  ASSERT_EQ(kConsumerUsages.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(kConsumerUsages[i].usage, rows[i].usage) << i;
    EXPECT_EQ(kConsumerUsages[i].code, rows[i].code) << i;
  }
}

TEST(KeyDecoder, EachConsumerUsagePressesItsKeyOnceAndUsageZeroReleasesIt) {
  for (std::size_t i = 0; i < kTopRowKeys; ++i) {
    HeldKeys held;
    char press[8];
    char release[8];
    std::snprintf(press, sizeof press, "%02X 1", 0x3A + static_cast<int>(i));
    std::snprintf(release, sizeof release, "%02X 0", 0x3A + static_cast<int>(i));
    EXPECT_EQ(Consumer(held, kConsumerUsages[i].usage), Events{press});
    EXPECT_EQ(held.ConsumerHeld[i], 1);
    EXPECT_EQ(Consumer(held, kConsumerUsages[i].usage), Events{}) << "already held";
    EXPECT_EQ(Consumer(held, 0), Events{release});
    EXPECT_EQ(held.ConsumerHeld, (std::array<std::uint8_t, 12>{}));
  }
}

TEST(KeyDecoder, ConsumerUsageZeroReleasesEveryHeldKeyInIndexOrder) {
  HeldKeys held;
  EXPECT_EQ(Consumer(held, 0x00E2), Events{"40 1"});  // key 7
  EXPECT_EQ(Consumer(held, 0x01B0), Events{"3B 1"});  // key 2, key 7 stays held
  EXPECT_EQ(Consumer(held, 0x00B5), Events{"45 1"});  // key 12
  // Releases follow the table index, not the order of pressing, which was 40, 3B, 45.
  EXPECT_EQ(Consumer(held, 0), (Events{"3B 0", "40 0", "45 0"}));
  EXPECT_EQ(Consumer(held, 0), Events{});
}

TEST(KeyDecoder, ConsumerUsageZeroWithNothingHeldYieldsNothing) {
  HeldKeys held;
  EXPECT_EQ(Consumer(held, 0), Events{});
}

TEST(KeyDecoder, UnknownConsumerUsageYieldsNothingAndKeepsTheHeldKeys) {
  HeldKeys held;
  Consumer(held, 0x01B1);
  const HeldKeys before = held;
  // 0x0224 lies one past a known usage, and 0x2302 is 0x0223 with its bytes swapped, which a
  // big-endian read would accept.
  for (const std::uint16_t usage : {0x00E0, 0x0001, 0x0100, 0xFFFF, 0x0224, 0x2302}) {
    EXPECT_EQ(Consumer(held, usage), Events{}) << usage;
    EXPECT_EQ(held.ConsumerHeld, before.ConsumerHeld);
  }
}

TEST(KeyDecoder, MalformedReportsYieldNothingAndChangeNoFlag) {
  struct Row {
    const char* what;
    std::uint8_t kind;
    Bytes report;
    std::uint8_t length;
  };
  const std::vector<Row> rows{
      {"consumer report id 2", 1, {0x02, 0xE2, 0x00}, 3},
      {"consumer report id 0", 1, {0x00, 0xE2, 0x00}, 3},
      {"consumer length 2", 1, {0x01, 0xE2, 0x00}, 2},
      {"consumer length 4", 1, {0x01, 0xE2, 0x00, 0x00}, 4},
      {"consumer length 3, two bytes carried", 1, {0x01, 0xE2}, 3},
      {"consumer length 0", 1, {}, 0},
      {"keyboard length 7", 6, {0, 0, 0x3A, 0, 0, 0, 0}, 7},
      {"keyboard length 9", 6, {0, 0, 0x3A, 0, 0, 0, 0, 0, 0}, 9},
      {"keyboard length 8, seven bytes carried", 6, {0, 0, 0x3A, 0, 0, 0, 0}, 8},
      {"keyboard length 8, nothing carried", 6, {}, 8},
      {"kind 0", 0, {0x01, 0xE2, 0x00}, 3},
      {"kind 2", 2, {0x01, 0xE2, 0x00}, 3},
      {"kind 7", 7, {0, 0, 0x3A, 0, 0, 0, 0, 0}, 8},
      {"kind 255", 255, {0, 0, 0x3A, 0, 0, 0, 0, 0}, 8},
  };
  for (const auto& row : rows) {
    HeldKeys held;
    // Flags set beforehand would reveal a malformed report being taken as a release. The odd event
    // values below show that a false return leaves event unwritten.
    held.ConsumerHeld[3] = 1;
    held.FKeyHeld[5] = 1;
    const HeldKeys before = held;
    KeyEvent event{0x99, 0x77};
    EXPECT_FALSE(DecodeNextKeyEvent(held, row.kind, row.report, row.length, event)) << row.what;
    EXPECT_EQ(event.code, 0x99) << row.what;
    EXPECT_EQ(event.state, 0x77) << row.what;
    EXPECT_EQ(held.ConsumerHeld, before.ConsumerHeld) << row.what;
    EXPECT_EQ(held.FKeyHeld, before.FKeyHeld) << row.what;
  }
}

TEST(KeyDecoder, EachKeyboardFKeyPressesAndReleasesItsCode) {
  for (int i = 0; i < 12; ++i) {
    HeldKeys held;
    char press[8];
    char release[8];
    std::snprintf(press, sizeof press, "%02X 1", 0xF1 + i);
    std::snprintf(release, sizeof release, "%02X 0", 0xF1 + i);
    EXPECT_EQ(Keyboard(held, {static_cast<std::uint8_t>(0x3A + i)}), Events{press});
    EXPECT_EQ(held.FKeyHeld[static_cast<std::size_t>(i)], 1);
    EXPECT_EQ(Keyboard(held, {}), Events{release});
  }
}

TEST(KeyDecoder, TwoFKeysInOneReportComeOutInKeyOrder) {
  // Neither the order nor the slot in the report matters: the last list puts the keys in bytes 6
  // and 7.
  for (const Bytes& keys : {Bytes{0x3C, 0x3E}, Bytes{0x3E, 0x3C}, Bytes{0, 0, 0, 0, 0x3E, 0x3C}}) {
    HeldKeys held;
    EXPECT_EQ(Keyboard(held, keys), (Events{"F3 1", "F5 1"}));
    EXPECT_EQ(Keyboard(held, keys), Events{}) << "same keys again";
    EXPECT_EQ(Keyboard(held, {}), (Events{"F3 0", "F5 0"}));
  }
}

TEST(KeyDecoder, KeyboardReportChangesPressAndReleaseInOnePass) {
  HeldKeys held;
  Keyboard(held, {0x3E});                                       // F5
  // Presses and releases are not grouped: keys are walked in index order, so F3 (index 2) going
  // down precedes F5 (index 4) going up.
  EXPECT_EQ(Keyboard(held, {0x3C}), (Events{"F3 1", "F5 0"}));  // F3 down, F5 up
}

TEST(KeyDecoder, KeyboardIgnoresModifierAndReservedBytesAndOtherUsages) {
  HeldKeys held;
  // 0x39 and 0x46 are the neighbours just outside the F-key range 0x3A to 0x45.
  const Bytes report{0x3A, 0x3B, 0x04, 0x39, 0x46, 0xE0, 0x00, 0x00};  // F1, F2 only in bytes 0-1
  EXPECT_EQ(DecodeAll(held, REPORT_KIND_KEYBOARD, report, 8), Events{});
  EXPECT_EQ(held.FKeyHeld, (std::array<std::uint8_t, 12>{}));
}

TEST(KeyDecoder, KeyboardUsesOnlyItsFirstEightBytes) {
  HeldKeys held;
  Bytes report(32, 0);
  // The buffer carries this F1 usage, but only the stated length of 8 counts.
  report[8] = 0x3A;  // past the report's length
  EXPECT_EQ(DecodeAll(held, REPORT_KIND_KEYBOARD, report, 8), Events{});
}

TEST(KeyDecoder, AnyNonZeroFlagCountsAsHeld) {
  HeldKeys held;
  // A flag is tested against zero, not against 1: with 0x80 at index 4, pressing F5 gives no event
  // but releasing it does.
  held.FKeyHeld[4] = 0x80;
  held.ConsumerHeld[6] = 0xFF;
  EXPECT_EQ(Keyboard(held, {0x3E}), Events{}) << "F5 already held";
  EXPECT_EQ(Keyboard(held, {}), Events{"F5 0"});
  EXPECT_EQ(Consumer(held, 0x00E2), Events{}) << "key 7 already held";
  EXPECT_EQ(Consumer(held, 0), Events{"40 0"});
}

TEST(KeyDecoder, ConsumerAndKeyboardFlagsAreSeparate) {
  HeldKeys held;
  EXPECT_EQ(Consumer(held, 0x01B1), Events{"3C 1"});  // key 3
  EXPECT_EQ(Keyboard(held, {0x3C}), Events{"F3 1"});  // key 3
  // The empty keyboard report clears only FKeyHeld; index 2 of ConsumerHeld stays set until
  // consumer usage 0 arrives.
  EXPECT_EQ(Keyboard(held, {}), Events{"F3 0"});
  EXPECT_EQ(held.ConsumerHeld[2], 1);
  EXPECT_EQ(Consumer(held, 0), Events{"3C 0"});
}

}  // namespace
}  // namespace huxel
