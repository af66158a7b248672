/*
 * Drives the action engine with encoded driver records and hand-made timer ticks, and compares the
 * exact sequence of strokes, timer calls, posts and monitor rows that comes out. One recording
 * object stands behind all of the engine's ports, so the order between different kinds of calls is
 * checked too. Reading the log empties it, so an expectation covers just the calls since the
 * previous reading. Held keys, mode and timers carry over from step to step within a test, while
 * each test starts with a new engine. No real clock runs: timer ids 1 (volume repeat) and 2 (long
 * press) exist only as recorded calls.
 */
#include "capture/action_engine.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/capture_fakes.h"

namespace huxel {
namespace {

using namespace huxel::testing;

// Virtual key of a function key counted from 1: F(1) is kF1 itself, F(12) is kF1 + 11.
constexpr std::uint8_t F(int n) { return static_cast<std::uint8_t>(vk::kF1 + n - 1); }

class ActionEngineTest : public ::testing::Test {
 protected:
  // Declared before the engine, which is constructed with it: members are built in declaration
  // order and destroyed in reverse.
  RecordingPorts ports;
  ActionEngine engine{ports, ports, ports};

  // Also hands back calls still in the log from before the record, such as those of SetMode; a
  // test that wants them apart calls ports.Take() first.
  Calls Dispatch(const CaptureRecordBytes& record) {
    engine.DispatchKeyRecord(record);
    return ports.Take();
  }
  // A report lists all keys held at that moment, not a change. After Keyboard({9}), Keyboard({9,
  // 8}) presses 8 alone, and Keyboard({}) releases both.
  Calls Keyboard(std::initializer_list<int> heldKeys) { return Dispatch(KeyboardRecord(heldKeys)); }
  Calls ConsumerPress(int key) { return Dispatch(ConsumerKeyRecord(key)); }
  Calls ConsumerRelease() { return Dispatch(ConsumerRecord(0)); }
  // Stands in for the 30 ms timer: each call is one expiry, and the strokes of all the ticks come
  // back as one list.
  Calls VolumeTicks(int count) {
    for (int i = 0; i < count; ++i) engine.VolumeRepeatProc();
    return ports.Take();
  }
  Calls LongPressFires() {
    engine.LongPressProc();
    return ports.Take();
  }
};

struct KeyRow {
  int key;
  Calls press;
  Calls release;
};

// Presses and releases each key alone, by keyboard or consumer report, and compares every call.
void ExpectKeyTable(const std::vector<KeyRow>& rows, const std::function<Calls(bool, int)>& send) {
  // The rows run on one engine, so a release that left a key held or a timer running would show up
  // in the rows after it.
  for (const KeyRow& row : rows) {
    EXPECT_EQ(send(true, row.key), row.press) << "press of key " << row.key;
    EXPECT_EQ(send(false, row.key), row.release) << "release of key " << row.key;
  }
}

TEST_F(ActionEngineTest, StartsInSpecialMode) { EXPECT_EQ(engine.Mode(), MODE_SPECIAL); }

TEST_F(ActionEngineTest, SpecialModeKeyboardKeysAreHotKeyFunctions) {
  // Codes here are 0x39 + key, so key 1 posts 0x3A and key 12 posts 0x45. Keys 10 and 12 post
  // nothing at the press, because short and long press have different codes; a short one sends
  // both its events at the release.
  const std::vector<KeyRow> rows{
      {1, {Post(0x3A, 1)}, {Post(0x3A, 0)}},
      {2, {Post(0x3B, 1)}, {Post(0x3B, 0)}},
      {3, {Post(0x3C, 1)}, {Post(0x3C, 0)}},
      {4, {Post(0x3D, 1)}, {Post(0x3D, 0)}},
      {5, {Post(0x3E, 1)}, {Post(0x3E, 0)}},
      {6, {Post(0x3F, 1)}, {Post(0x3F, 0)}},
      {7, Seq(Tap(vk::kVolumeMute), Post(0x40, 1)), {Post(0x40, 0)}},
      {8, Seq(Tap(vk::kVolumeDown), SetTimer(1, 30), Post(0x41, 1)), Seq(KillTimer(1), Post(0x41, 0))},
      {9, Seq(Tap(vk::kVolumeUp), SetTimer(1, 30), Post(0x42, 1)), Seq(KillTimer(1), Post(0x42, 0))},
      {10, {SetTimer(2, 450)}, Seq(KillTimer(2), Tap(vk::kMediaPrevTrack), Post(0x43, 1), Post(0x43, 0))},
      {11, Seq(Tap(vk::kMediaPlayPause), Post(0x44, 1)), {Post(0x44, 0)}},
      {12, {SetTimer(2, 450)}, Seq(KillTimer(2), Tap(vk::kMediaNextTrack), Post(0x45, 1), Post(0x45, 0))},
  };
  ExpectKeyTable(rows, [this](bool press, int key) { return press ? Keyboard({key}) : Keyboard({}); });
}

TEST_F(ActionEngineTest, SpecialModeConsumerKeysStrokeFKeysOnPressOnly) {
  std::vector<KeyRow> rows;
  for (int key = 1; key <= 12; ++key) {
    // Function key codes are 0xF0 + key: key 12 gives 0xFC. The stroke goes down and up within the
    // press, which leaves only the post for the release.
    const auto code = static_cast<std::uint8_t>(0xF0 + key);
    rows.push_back({key, Seq(Tap(F(key)), Post(code, 1)), {Post(code, 0)}});
  }
  ExpectKeyTable(rows, [this](bool press, int key) { return press ? ConsumerPress(key) : ConsumerRelease(); });
}

// The function key codes are posted without any stroke from the engine, unlike the consumer keys
// in special mode, which post the same codes.
TEST_F(ActionEngineTest, StandardModeKeyboardKeysAreOnlyReported) {
  engine.SetMode(MODE_STANDARD);
  std::vector<KeyRow> rows;
  for (int key = 1; key <= 12; ++key) {
    const auto code = static_cast<std::uint8_t>(0xF0 + key);
    rows.push_back({key, {Post(code, 1)}, {Post(code, 0)}});
  }
  ExpectKeyTable(rows, [this](bool press, int key) { return press ? Keyboard({key}) : Keyboard({}); });
}

TEST_F(ActionEngineTest, StandardModeConsumerKeysAreReportedAndOnlyPreviousNextAct) {
  engine.SetMode(MODE_STANDARD);
  std::vector<KeyRow> rows;
  for (int key = 1; key <= 12; ++key) {
    // The same codes as the keyboard keys in special mode: key 10 gives 0x43 and key 12 gives
    // 0x45.
    const auto code = static_cast<std::uint8_t>(0x39 + key);
    rows.push_back({key, {Post(code, 1)}, {Post(code, 0)}});
  }
  // Indexes are key - 1, so rows 9 and 11 are keys 10 and 12, the two that wait to tell a short
  // press from a long one.
  rows[9] = {10, {SetTimer(2, 450)}, Seq(KillTimer(2), Tap(vk::kMediaPrevTrack), Post(0x43, 1), Post(0x43, 0))};
  rows[11] = {12, {SetTimer(2, 450)}, Seq(KillTimer(2), Tap(vk::kMediaNextTrack), Post(0x45, 1), Post(0x45, 0))};
  ExpectKeyTable(rows, [this](bool press, int key) { return press ? ConsumerPress(key) : ConsumerRelease(); });
}

TEST_F(ActionEngineTest, HoldingVolumeUpRepeatsOnTheTwentiethTickThenEveryTick) {
  EXPECT_EQ(Keyboard({9}), Seq(Tap(vk::kVolumeUp), SetTimer(1, 30), Post(0x42, 1)));
  // 19 ticks of 30 ms are 570 ms of silence; the twentieth completes the initial delay.
  EXPECT_EQ(VolumeTicks(19), Calls{});
  EXPECT_EQ(VolumeTicks(1), Tap(vk::kVolumeUp));  // 600 ms
  EXPECT_EQ(VolumeTicks(1), Tap(vk::kVolumeUp));  // 630 ms
  EXPECT_EQ(VolumeTicks(2), Seq(Tap(vk::kVolumeUp), Tap(vk::kVolumeUp)));
  EXPECT_EQ(Keyboard({}), Seq(KillTimer(1), Post(0x42, 0)));
  EXPECT_EQ(VolumeTicks(1), Calls{KillTimer(1)}) << "a tick after the stop only ends its timer";
}

// The five ticks counted for volume up do not carry over: volume down again needs 19 silent ticks
// before its first repeat. The timer is set anew under the same id without a KillTimer in between.
TEST_F(ActionEngineTest, VolumeStartReplacesTheRunningRepeatAndTakesItsDirection) {
  Keyboard({9});
  VolumeTicks(5);
  EXPECT_EQ(Keyboard({9, 8}), Seq(Tap(vk::kVolumeDown), SetTimer(1, 30), Post(0x41, 1)));
  EXPECT_EQ(VolumeTicks(19), Calls{});
  EXPECT_EQ(VolumeTicks(1), Tap(vk::kVolumeDown));
}

// Both volume keys share one repeat, so the release of key 9 ends it although key 8 started it and
// is still held.
TEST_F(ActionEngineTest, ReleasingEitherVolumeKeyStopsTheRepeat) {
  Keyboard({9});
  Keyboard({9, 8});
  EXPECT_EQ(Keyboard({8}), Seq(KillTimer(1), Post(0x42, 0)));  // key 9 up stops the downward repeat
  EXPECT_EQ(Keyboard({}), Calls{Post(0x41, 0)});               // nothing left to stop
}

// The tap and the post do not depend on the timer. With SetTimer returning 0 no repeat counts as
// running, so a stray tick just kills the timer and the release has nothing to stop.
TEST_F(ActionEngineTest, FailedVolumeTimerLeavesTheRepeatStopped) {
  ports.setTimerResult = 0;
  EXPECT_EQ(Keyboard({8}), Seq(Tap(vk::kVolumeDown), SetTimer(1, 30), Post(0x41, 1)));
  EXPECT_EQ(VolumeTicks(1), Calls{KillTimer(1)});
  EXPECT_EQ(Keyboard({}), Calls{Post(0x41, 0)});
}

TEST_F(ActionEngineTest, ShortPressOfNextTrackTapsItAtReleaseAndReportsBothEvents) {
  EXPECT_EQ(Keyboard({12}), Calls{SetTimer(2, 450)});
  EXPECT_EQ(Keyboard({}), Seq(KillTimer(2), Tap(vk::kMediaNextTrack), Post(0x45, 1), Post(0x45, 0)));
}

// Firing posts the press under the long-press code 0x47 instead of 0x45, and the later release
// uses 0x47 as well. No track key is tapped.
TEST_F(ActionEngineTest, LongPressOfNextTrackStrokesControlShiftF) {
  Keyboard({12});
  EXPECT_EQ(LongPressFires(), Seq(KillTimer(2), Down(vk::kShift), Down(vk::kControl), Tap(vk::kLetterF), Up(vk::kShift),
                                  Up(vk::kControl), Post(0x47, 1)));
  EXPECT_EQ(LongPressFires(), Calls{KillTimer(2)}) << "it fires once";
  EXPECT_EQ(Keyboard({}), Calls{Post(0x47, 0)});
}

TEST_F(ActionEngineTest, LongPressOfPreviousTrackStrokesControlShiftB) {
  Keyboard({10});
  EXPECT_EQ(LongPressFires(), Seq(KillTimer(2), Down(vk::kShift), Down(vk::kControl), Tap(vk::kLetterB), Up(vk::kShift),
                                  Up(vk::kControl), Post(0x46, 1)));
  EXPECT_EQ(Keyboard({}), Calls{Post(0x46, 0)});
}

// In this mode the keyboard report of key 10 is merely posted as a function key, so the wait has
// to start from the consumer report.
TEST_F(ActionEngineTest, StandardModeLongPressComesFromConsumerKeys) {
  engine.SetMode(MODE_STANDARD);
  EXPECT_EQ(ConsumerPress(10), Calls{SetTimer(2, 450)});
  EXPECT_EQ(LongPressFires(), Seq(KillTimer(2), Down(vk::kShift), Down(vk::kControl), Tap(vk::kLetterB), Up(vk::kShift),
                                  Up(vk::kControl), Post(0x46, 1)));
  EXPECT_EQ(ConsumerRelease(), Calls{Post(0x46, 0)});
}

// Pressing key 12 takes the slot over from key 10 without a stroke or a post. Once the slot has
// fired, nothing is pending, so the release of key 10 posts its long-press code 0x46 with state 0.
TEST_F(ActionEngineTest, OneLongPressSlotServesBothKeys) {
  Keyboard({10});
  EXPECT_EQ(Keyboard({10, 12}), Calls{SetTimer(2, 450)});  // restarts the wait, now for next track
  EXPECT_EQ(LongPressFires(), Seq(KillTimer(2), Down(vk::kShift), Down(vk::kControl), Tap(vk::kLetterF), Up(vk::kShift),
                                  Up(vk::kControl), Post(0x47, 1)));
  EXPECT_EQ(Keyboard({12}), Calls{Post(0x46, 0)});
  EXPECT_EQ(Keyboard({}), Calls{Post(0x47, 0)});
}

// The tap follows the slot, here next track, while the posted code 0x43 follows the released key.
// That release empties the slot, so key 12 then posts the long-press release 0x47.
TEST_F(ActionEngineTest, ReleaseOfKeyTenBeforeTheTimeTapsWhateverKeyIsPending) {
  Keyboard({10});
  Keyboard({10, 12});
  EXPECT_EQ(Keyboard({12}), Seq(KillTimer(2), Tap(vk::kMediaNextTrack), Post(0x43, 1), Post(0x43, 0)));
  EXPECT_EQ(Keyboard({}), Calls{Post(0x47, 0)});
}

// Without a timer no wait is pending, so the release takes the path of a press that has already
// fired: 0x47 with state 0 and no tap.
TEST_F(ActionEngineTest, FailedLongPressTimerReportsOnlyTheLongPressRelease) {
  ports.setTimerResult = 0;
  EXPECT_EQ(Keyboard({12}), Calls{SetTimer(2, 450)});
  EXPECT_EQ(LongPressFires(), Calls{KillTimer(2)});
  EXPECT_EQ(Keyboard({}), Calls{Post(0x47, 0)});
}

// The report carries 5 before 3, yet the calls come in key order. Sending the same report again
// yields nothing, since only a change of the held state acts.
TEST_F(ActionEngineTest, TwoKeysInOneReportActInKeyOrder) {
  EXPECT_EQ(Keyboard({5, 3}), Seq(Post(0x3C, 1), Post(0x3E, 1)));
  EXPECT_EQ(Keyboard({5, 3}), Calls{});
  EXPECT_EQ(Keyboard({}), Seq(Post(0x3C, 0), Post(0x3E, 0)));
}

// A second usage does not release the first: key 7 stays held while key 2 is pressed, until usage
// 0 releases both.
TEST_F(ActionEngineTest, ConsumerUsageZeroReleasesHeldKeysInIndexOrder) {
  EXPECT_EQ(ConsumerPress(7), Seq(Tap(F(7)), Post(0xF7, 1)));
  EXPECT_EQ(ConsumerPress(2), Seq(Tap(F(2)), Post(0xF2, 1)));
  EXPECT_EQ(ConsumerRelease(), Seq(Post(0xF2, 0), Post(0xF7, 0)));
  EXPECT_EQ(ConsumerRelease(), Calls{});
}

// Held state is tracked even where nothing is sent, which lets a later mode report the release.
// Indexes are key - 1, so FKeyHeld[8] is key 9 and ConsumerHeld[10] is key 11; the two reports
// keep separate arrays.
TEST_F(ActionEngineTest, ReleasedAndUnknownModesDecodeButDoNothing) {
  for (const std::int32_t mode : {MODE_RELEASED, 5, -1}) {
    engine.SetMode(mode);
    EXPECT_EQ(Keyboard({9, 12}), Calls{}) << mode;
    EXPECT_EQ(engine.Held().FKeyHeld[8], 1) << mode;
    EXPECT_EQ(engine.Held().FKeyHeld[11], 1) << mode;
    EXPECT_EQ(ConsumerPress(11), Calls{}) << mode;
    EXPECT_EQ(engine.Held().ConsumerHeld[10], 1) << mode;
    EXPECT_EQ(Keyboard({}), Calls{}) << mode;
    EXPECT_EQ(ConsumerRelease(), Calls{}) << mode;
    EXPECT_EQ(engine.Held().ConsumerHeld[10], 0) << mode;
  }
}

// The press under MODE_RELEASED is silent but remembered; the release is then handled by the mode
// in force when it arrives.
TEST_F(ActionEngineTest, KeyPressedInOneModeIsReleasedUnderTheNext) {
  engine.SetMode(MODE_RELEASED);
  Keyboard({3});
  engine.SetMode(MODE_SPECIAL);
  EXPECT_EQ(Keyboard({}), Calls{Post(0x3C, 0)});
}

TEST_F(ActionEngineTest, WithoutParentEverythingHappensButThePost) {
  ports.parent = false;
  ports.recordMonitor = true;
  NullMonitor none;
  engine.SetMonitor(&ports);
  const CaptureRecordBytes press = KeyboardRecord({11});
  // The report starts at byte 8 of the record and is 8 bytes long. Its raw row comes before the
  // stroke, and the post row appears although no post follows.
  EXPECT_EQ(Dispatch(press),
            Seq(RawRow(std::span(press).subspan(8, 8), 0), Tap(vk::kMediaPlayPause), PostRow(0x44, 1)));
  Keyboard({12});
  EXPECT_EQ(LongPressFires(), Seq(KillTimer(2), Down(vk::kShift), Down(vk::kControl), Tap(vk::kLetterF), Up(vk::kShift),
                                  Up(vk::kControl), PostRow(0x47, 1)));
  // With the recording monitor replaced and no parent, the release of key 12 leaves no trace; its
  // timer ended when the long press fired.
  engine.SetMonitor(&none);
  EXPECT_EQ(Keyboard({}), Calls{});
}

TEST_F(ActionEngineTest, MonitorSeesTheRawReportWithTheModeAndEveryPostFirst) {
  ports.recordMonitor = true;
  engine.SetMonitor(&ports);
  engine.SetMode(MODE_STANDARD);
  const CaptureRecordBytes release = ConsumerRecord(0);
  ConsumerPress(4);
  // The row carries the consumer report id 1 and the usage 0 in two bytes, then the mode as a
  // number: 1 for standard here, 2 for released below, where the raw row is all that is left.
  EXPECT_EQ(Dispatch(release), Seq(RawRow(std::array<std::uint8_t, 3>{1, 0, 0}, 1), PostRow(0x3D, 0), Post(0x3D, 0)));
  engine.SetMode(MODE_RELEASED);
  EXPECT_EQ(Dispatch(release), Calls{RawRow(std::array<std::uint8_t, 3>{1, 0, 0}, 2)});
}

TEST_F(ActionEngineTest, MonitorRawRowIsClampedAndShownForMalformedRecords) {
  ports.recordMonitor = true;
  engine.SetMonitor(&ports);
  const std::vector<std::uint8_t> report(32, 0x3A);
  // The record claims 200 bytes but holds 32, so the row must stop at those 32, and no key acts on
  // the record.
  const CaptureRecordBytes oversized = EncodeCaptureRecord(REPORT_KIND_KEYBOARD, 200, report);
  EXPECT_EQ(Dispatch(oversized), Calls{RawRow(report, 0)});
  // Well-formed in length, but its usage belongs to none of the twelve keys: it is shown and
  // otherwise ignored.
  const CaptureRecordBytes unknown =
      EncodeCaptureRecord(REPORT_KIND_CONSUMER, 3, std::array<std::uint8_t, 3>{1, 0xE0, 0});
  EXPECT_EQ(Dispatch(unknown), Calls{RawRow(std::array<std::uint8_t, 3>{1, 0xE0, 0}, 0)});
  // A null monitor is accepted and turns the rows off.
  engine.SetMonitor(nullptr);
  EXPECT_EQ(Dispatch(oversized), Calls{});
}

TEST_F(ActionEngineTest, KeyDescriptorPressesModifiersThenTapsThenReleasesInTheSameOrder) {
  struct Row {
    std::uint32_t descriptor;
    Calls calls;
  };
  // The low byte is the key to tap, 0 for none. The bits above it are modifiers: 0x100 Shift,
  // 0x200 Control, 0x400 Menu, 0x800 left Win. They go down in the order Win, Shift, Control,
  // Menu, so 0x300 | 0x42 is Shift, Control, then 0x42. Higher bits are ignored.
  const std::vector<Row> rows{
      {0, {}},
      {0x41, Tap(0x41)},
      {0x100 | 0x46, Seq(Down(vk::kShift), Tap(0x46), Up(vk::kShift))},
      {0x300 | 0x42, Seq(Down(vk::kShift), Down(vk::kControl), Tap(0x42), Up(vk::kShift), Up(vk::kControl))},
      {0xF00 | 0x09, Seq(Down(vk::kLWin), Down(vk::kShift), Down(vk::kControl), Down(vk::kMenu), Tap(0x09),
                         Up(vk::kLWin), Up(vk::kShift), Up(vk::kControl), Up(vk::kMenu))},
      {0x400, Seq(Down(vk::kMenu), Up(vk::kMenu))},
      {0x800 | 0x44, Seq(Down(vk::kLWin), Tap(0x44), Up(vk::kLWin))},
      {0xFFFF1000, {}},  // no modifier bit and low byte 0
  };
  for (const Row& row : rows) {
    engine.SendKeyDescriptor(row.descriptor);
    EXPECT_EQ(ports.Take(), row.calls) << std::hex << row.descriptor;
  }
}

// Calls the post step directly, without a key record, so no raw row comes first; the missing
// parent holds back the post but not its row.
TEST_F(ActionEngineTest, PostKeyEventAddsTheMonitorRowEvenWithoutParent) {
  ports.recordMonitor = true;
  engine.SetMonitor(&ports);
  engine.PostKeyEvent(0xFC, 1);
  EXPECT_EQ(ports.Take(), Seq(PostRow(0xFC, 1), Post(0xFC, 1)));
  ports.parent = false;
  engine.PostKeyEvent(0x3A, 0);
  EXPECT_EQ(ports.Take(), Calls{PostRow(0x3A, 0)});
}

// A mode change ends a running volume repeat and a pending long press (see ActionEngine::SetMode).
TEST_F(ActionEngineTest, ModeChangeStopsTheVolumeRepeatThatNoReleaseCouldStopAnyMore) {
  Keyboard({9});
  VolumeTicks(3);
  // In standard mode a release of key 9 only posts 0xF9 and would leave the repeat running, so
  // SetMode has to end it.
  engine.SetMode(MODE_STANDARD);
  EXPECT_EQ(ports.Take(), Calls{KillTimer(1)});
  EXPECT_EQ(VolumeTicks(1), Calls{KillTimer(1)});
  EXPECT_EQ(Keyboard({}), Calls{Post(0xF9, 0)}) << "the release is reported under the new mode";
}

// The wait is dropped with no tap and no post under 0x45 or 0x47. A late expiry only kills its
// timer, and the release is reported as 0xF0 + 12 = 0xFC.
TEST_F(ActionEngineTest, ModeChangeCancelsAPendingLongPressSilently) {
  Keyboard({12});
  engine.SetMode(MODE_STANDARD);
  EXPECT_EQ(ports.Take(), Calls{KillTimer(2)});
  EXPECT_EQ(LongPressFires(), Calls{KillTimer(2)});
  EXPECT_EQ(Keyboard({}), Calls{Post(0xFC, 0)});
}

// Key 8 starts the repeat and key 10 the wait, so both ids are running when the mode changes.
TEST_F(ActionEngineTest, ModeChangeToReleasedStopsBothTimers) {
  Keyboard({8, 10});
  ports.Take();
  engine.SetMode(MODE_RELEASED);
  EXPECT_EQ(ports.Take(), Seq(KillTimer(1), KillTimer(2)));
}

TEST_F(ActionEngineTest, SettingTheSameModeAgainKeepsTheTimersRunning) {
  Keyboard({9, 12});
  ports.Take();
  engine.SetMode(MODE_SPECIAL);
  EXPECT_EQ(ports.Take(), Calls{});
  // One tap from 20 ticks shows that the count survived: 19 are silent and the twentieth repeats.
  // The release below then finds both timers still active.
  EXPECT_EQ(VolumeTicks(20), Tap(vk::kVolumeUp));
  EXPECT_EQ(Keyboard({}),
            Seq(KillTimer(1), Post(0x42, 0), KillTimer(2), Tap(vk::kMediaNextTrack), Post(0x45, 1), Post(0x45, 0)));
}

// KillTimer is sent just for a timer that is running, so idle mode changes, even to the unknown
// mode 5, stay silent.
TEST_F(ActionEngineTest, ModeChangeWithNothingRunningCallsNothing) {
  engine.SetMode(MODE_STANDARD);
  engine.SetMode(5);
  engine.SetMode(MODE_SPECIAL);
  EXPECT_EQ(ports.Take(), Calls{});
  EXPECT_EQ(engine.Mode(), MODE_SPECIAL);
}

}  // namespace
}  // namespace huxel
