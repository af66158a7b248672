#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/reader_loop.h"

namespace huxel {
namespace {

// A batch whose records carry their sequence number in header bytes 0-1.
CaptureBatchBytes MakeBatch(std::int32_t count, std::uint16_t firstSequence) {
  CaptureBatchBytes batch{};
  std::memcpy(batch.data(), &count, sizeof(count));
  for (std::size_t i = 0; i < kCaptureBatchMaxRecords; ++i) {
    const auto sequence = static_cast<std::uint16_t>(firstSequence + i);
    batch[kCaptureBatchHeaderSize + i * kCaptureRecordSize] = static_cast<std::uint8_t>(sequence & 0xFF);
    batch[kCaptureBatchHeaderSize + i * kCaptureRecordSize + 1] = static_cast<std::uint8_t>(sequence >> 8);
  }
  return batch;
}

std::uint16_t SequenceOf(RecordSpan record) { return static_cast<std::uint16_t>(record[0] | (record[1] << 8)); }

// One answer to a status request: by default a completed request with the two bytes of a word.
struct ScriptedStatus {
  ScriptedStatus(std::uint16_t word)  // NOLINT(google-explicit-constructor): a word is the common answer
      : bytes{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)} {}
  ScriptedStatus(DeviceAnswer::Kind how, std::vector<std::uint8_t> returned) : kind(how), bytes(std::move(returned)) {}
  DeviceAnswer::Kind kind = DeviceAnswer::Kind::Completed;
  std::vector<std::uint8_t> bytes;  // what the driver returns
};

// The driver as a script of status answers and batches; posted addresses collect in a queue that the
// test (standing for the window) handles when it likes.
class ScriptedDevice final : public ReaderPort {
 public:
  explicit ScriptedDevice(BatchRing& ring) : m_ring(ring) {}
  std::deque<ScriptedStatus> statuses;  // exhausted = the device is gone
  std::deque<CaptureBatchBytes> batches;
  std::deque<DeviceAnswer::Kind> readResults;  // empty = completed
  std::deque<std::size_t> readBytes;           // bytes each read returns; empty = the whole batch
  std::deque<std::uintptr_t> posted;
  std::vector<bool> plugs;
  int waits = 0;
  int statusRequests = 0;
  bool postsFail = false;
  bool stopped = false;       // what Running answers (negated)
  bool stopOnCancel = false;  // a cancelled status request is the reader's stop
  bool wakePending = false;   // the ring's event, set by the window
  // Called as the reader goes to sleep on a full ring: stands for the window handling records meanwhile.
  std::function<void()> onWait;
  // Called at each look whether the reader should stop, also between its look at the ring and its wait.
  std::function<void()> onRunning;

  bool Running() override {
    if (onRunning) onRunning();
    return !stopped;
  }
  DeviceAnswer GetStatus(std::span<std::uint8_t, kStatusWordSize> reply) override {
    ++statusRequests;
    if (statuses.empty()) return {DeviceAnswer::Kind::Failed, 0};
    const ScriptedStatus answer = statuses.front();
    statuses.pop_front();
    if (answer.kind == DeviceAnswer::Kind::Cancelled && stopOnCancel) stopped = true;
    if (answer.kind != DeviceAnswer::Kind::Completed) return {answer.kind, 0};
    std::copy_n(answer.bytes.begin(), std::min(answer.bytes.size(), reply.size()), reply.begin());
    return {DeviceAnswer::Kind::Completed, answer.bytes.size()};
  }
  // As METHOD_BUFFERED: only the bytes the driver returns reach the slot.
  DeviceAnswer ReadBatch(std::span<std::uint8_t, kCaptureBatchSize> slot) override {
    if (!readResults.empty()) {
      const auto kind = readResults.front();
      readResults.pop_front();
      if (kind != DeviceAnswer::Kind::Completed) return {kind, 0};
    }
    std::size_t bytes = kCaptureBatchSize;
    if (!readBytes.empty()) {
      bytes = readBytes.front();
      readBytes.pop_front();
    }
    std::copy_n(batches.front().begin(), bytes, slot.begin());
    batches.pop_front();
    return {DeviceAnswer::Kind::Completed, bytes};
  }
  bool PostRecord(std::uintptr_t address) override {
    if (postsFail) return false;
    posted.push_back(address);
    return true;
  }
  void WaitForRing() override {
    ++waits;
    ASSERT_TRUE(onWait) << "the reader waited for the ring, but nothing would ever free it";
    onWait();
    ASSERT_TRUE(wakePending) << "the reader sleeps, and no one will wake it";
    wakePending = false;
  }
  void PlugEvent(bool plugIn) override { plugs.push_back(plugIn); }

  // Handles the oldest posted record as the window would; returns its sequence number.
  std::uint16_t HandleOne() {
    const auto claim = m_ring.ClaimRecord(posted.front());
    posted.pop_front();
    EXPECT_TRUE(claim.has_value());
    if (!claim) return 0xFFFF;
    const std::uint16_t sequence = SequenceOf(claim->record);
    // As the capture window: the event is set only for a reader that waits.
    if (m_ring.Release(*claim) && m_ring.ReaderWaits()) wakePending = true;
    return sequence;
  }

 private:
  BatchRing& m_ring;
};

struct Fixture {
  std::unique_ptr<BatchRing> ring = std::make_unique<BatchRing>();  // 128 KB: off the stack
  ScriptedDevice device{*ring};
};

TEST(ReaderLoop, PostsEveryRecordOfABatchInOrder) {
  Fixture f;
  f.device.statuses = {STATUS_RECORDS_READY};
  f.device.batches = {MakeBatch(3, 10)};
  EXPECT_EQ(RunReaderLoop(f.device, *f.ring), ReaderEnd::StatusFailed);
  ASSERT_EQ(f.device.posted.size(), 3U);
  EXPECT_EQ(f.device.posted[0], f.ring->RecordAddress(0, 0));
  EXPECT_EQ(f.device.HandleOne(), 10);
  EXPECT_EQ(f.device.HandleOne(), 11);
  EXPECT_EQ(f.device.HandleOne(), 12);
}

TEST(ReaderLoop, EmptyBatchPostsNothingButAdvancesTheSlot) {
  Fixture f;
  f.device.statuses = {STATUS_RECORDS_READY, STATUS_RECORDS_READY};
  f.device.batches = {MakeBatch(0, 0), MakeBatch(1, 7)};
  RunReaderLoop(f.device, *f.ring);
  ASSERT_EQ(f.device.posted.size(), 1U);
  EXPECT_EQ(f.device.posted[0], f.ring->RecordAddress(1, 0));
}

TEST(ReaderLoop, FailedOrCancelledBatchReadPostsNothingAndKeepsTheSlot) {
  for (const auto kind : {DeviceAnswer::Kind::Failed, DeviceAnswer::Kind::Cancelled}) {
    Fixture f;
    f.device.statuses = {STATUS_RECORDS_READY, STATUS_RECORDS_READY};
    f.device.readResults = {kind, DeviceAnswer::Kind::Completed};
    f.device.batches = {MakeBatch(1, 5)};
    EXPECT_EQ(RunReaderLoop(f.device, *f.ring), ReaderEnd::StatusFailed);
    ASSERT_EQ(f.device.posted.size(), 1U);
    EXPECT_EQ(f.device.posted[0], f.ring->RecordAddress(0, 0));
  }
}

// A driver that answers the same at once, for ever: `cycle` repeated 1,000 times.
std::deque<ScriptedStatus> ForEver(const std::vector<ScriptedStatus>& cycle) {
  std::deque<ScriptedStatus> answers;
  for (int n = 0; n < 1000; ++n) answers.insert(answers.end(), cycle.begin(), cycle.end());
  return answers;
}

// Every answer of the status request (the table in reader_loop.h): whether the reader goes on, how it
// ends, and what it posts. Each script ends with a ready word and a batch of one record, then the
// device is gone. Only a read that delivers a record ends a row of empty answers; the third empty
// answer in a row ends the reader, so no script of instant answers keeps it asking.
TEST(ReaderLoop, StatusAnswersDecideWhetherTheReaderGoesOn) {
  using Kind = DeviceAnswer::Kind;
  struct Row {
    const char* name;
    std::deque<ScriptedStatus> before;  // answers ahead of the ready word
    std::deque<Kind> reads;             // how the batch reads end
    bool stopOnCancel;
    ReaderEnd end;
    std::size_t posted;
    int statusRequests;
    int emptyBatchesFirst = 0;  // reads that complete with a batch of no record, ahead of the one record
  };
  const std::vector<Row> rows{
      {"no byte returned", {ScriptedStatus(Kind::Completed, {})}, {}, false, ReaderEnd::StatusFailed, 1, 3},
      {"one byte returned", {ScriptedStatus(Kind::Completed, {0x2D})}, {}, false, ReaderEnd::StatusFailed, 1, 3},
      {"two unknown words", {0x1234, 0xFFFF}, {}, false, ReaderEnd::StatusFailed, 1, 4},
      {"three unknown words", {0x1234, 0x0000, 0xFFFF}, {}, false, ReaderEnd::StatusFailed, 0, 3},
      {"status failed (device gone)", {ScriptedStatus(Kind::Failed, {})}, {}, false, ReaderEnd::StatusFailed, 0, 1},
      {"cancelled by the stop", {ScriptedStatus(Kind::Cancelled, {})}, {}, true, ReaderEnd::Stopped, 0, 1},
      {"cancelled twice by the driver",
       {ScriptedStatus(Kind::Cancelled, {}), ScriptedStatus(Kind::Cancelled, {})},
       {},
       false,
       ReaderEnd::StatusFailed,
       1,
       4},
      {"cancelled, a word, cancelled twice again",
       {ScriptedStatus(Kind::Cancelled, {}), ScriptedStatus(Kind::Cancelled, {}), 0x1234,
        ScriptedStatus(Kind::Cancelled, {}), ScriptedStatus(Kind::Cancelled, {})},
       {},
       false,
       ReaderEnd::StatusFailed,
       0,
       3},
      {"cancelled, cancelled, short, cancelled",
       {ScriptedStatus(Kind::Cancelled, {}), ScriptedStatus(Kind::Cancelled, {}),
        ScriptedStatus(Kind::Completed, {0x2D}), ScriptedStatus(Kind::Cancelled, {})},
       {},
       false,
       ReaderEnd::StatusFailed,
       0,
       3},
      {"cancelled three times in a row by the driver",
       {ScriptedStatus(Kind::Cancelled, {}), ScriptedStatus(Kind::Cancelled, {}), ScriptedStatus(Kind::Cancelled, {})},
       {},
       false,
       ReaderEnd::StatusFailed,
       0,
       3},
      {"device gone mid-read", {}, {Kind::Failed}, false, ReaderEnd::StatusFailed, 0, 2},
      {"ready, then every read failed",
       {STATUS_RECORDS_READY, STATUS_RECORDS_READY},
       {Kind::Failed, Kind::Failed, Kind::Failed},
       false,
       ReaderEnd::StatusFailed,
       0,
       3},
      {"ready, then every read cancelled by the driver",
       {STATUS_RECORDS_READY, STATUS_RECORDS_READY},
       {Kind::Cancelled, Kind::Cancelled, Kind::Cancelled},
       false,
       ReaderEnd::StatusFailed,
       0,
       3},
      {"a cancelled status, then two failed reads",
       {ScriptedStatus(Kind::Cancelled, {}), STATUS_RECORDS_READY},
       {Kind::Failed, Kind::Failed},
       false,
       ReaderEnd::StatusFailed,
       0,
       3},
      {"two failed reads, a good one, two failed again",
       {STATUS_RECORDS_READY, STATUS_RECORDS_READY, STATUS_RECORDS_READY, STATUS_RECORDS_READY},
       {Kind::Failed, Kind::Failed, Kind::Completed, Kind::Failed, Kind::Failed},
       false,
       ReaderEnd::StatusFailed,
       1,
       6},
      {"ready and an empty batch, three times",
       {STATUS_RECORDS_READY, STATUS_RECORDS_READY, STATUS_RECORDS_READY},
       {},
       false,
       ReaderEnd::StatusFailed,
       0,
       3,
       3},
      {"ready and an empty batch, a plug word, then records",
       {STATUS_RECORDS_READY, STATUS_DEVICE_PLUG_IN},
       {},
       false,
       ReaderEnd::StatusFailed,
       1,
       4,
       1},
      // The drivers that used to keep the reader asking at full speed for as long as they answered.
      {"no byte at once, for ever",
       ForEver({ScriptedStatus(Kind::Completed, {})}),
       {},
       false,
       ReaderEnd::StatusFailed,
       0,
       3},
      {"an unknown word at once, for ever", ForEver({0x1234}), {}, false, ReaderEnd::StatusFailed, 0, 3},
      {"ready and a failed read twice, then a plug word, for ever",
       ForEver({STATUS_RECORDS_READY, STATUS_RECORDS_READY, STATUS_DEVICE_PLUG_IN}),
       std::deque<Kind>(2000, Kind::Failed), false, ReaderEnd::StatusFailed, 0, 3},
      {"two failed reads, a plug word, two failed again",
       {STATUS_RECORDS_READY, STATUS_RECORDS_READY, STATUS_DEVICE_PLUG_IN, STATUS_RECORDS_READY},
       {Kind::Failed, Kind::Failed, Kind::Failed, Kind::Failed},
       false,
       ReaderEnd::StatusFailed,
       0,
       3},
  };
  for (const Row& row : rows) {
    Fixture f;
    f.device.statuses = row.before;
    f.device.statuses.push_back(STATUS_RECORDS_READY);
    f.device.batches.assign(static_cast<std::size_t>(row.emptyBatchesFirst), MakeBatch(0, 0));
    f.device.batches.push_back(MakeBatch(1, 5));
    f.device.readResults = row.reads;
    f.device.stopOnCancel = row.stopOnCancel;
    EXPECT_EQ(RunReaderLoop(f.device, *f.ring), row.end) << row.name;
    EXPECT_EQ(f.device.posted.size(), row.posted) << row.name;
    EXPECT_EQ(f.device.statusRequests, row.statusRequests) << row.name;
    // A plug row for every plug word the reader was given.
    const auto asked = std::min(row.before.size(), static_cast<std::size_t>(row.statusRequests));
    const auto plugWords = std::count_if(row.before.begin(), row.before.begin() + static_cast<std::ptrdiff_t>(asked),
                                         [](const ScriptedStatus& status) {
                                           return status.bytes == std::vector<std::uint8_t>{0x2D, 0x04};  // PLUG_IN
                                         });
    EXPECT_EQ(f.device.plugs.size(), static_cast<std::size_t>(plugWords)) << row.name;
  }
}

// A read completed with fewer bytes than the whole batch (METHOD_BUFFERED copies back only the bytes
// the driver reports) into a slot that held an older batch of 32 records: only the records returned
// are posted, and nothing of the older batch is left in the slot to be taken for new.
TEST(ReaderLoop, ShortBatchReadPostsOnlyTheRecordsItReturned) {
  constexpr std::uint16_t kOld = 1000;
  struct Row {
    std::int32_t count;  // as the new batch claims it
    std::size_t bytes;   // as the driver returns
    std::size_t posted;
  };
  const std::vector<Row> rows{
      {32, 0, 0},     {32, 3, 0},       {32, 4, 0},  {32, 43, 0},  {32, 44, 1},    {32, 84, 2},
      {32, 1284, 32}, {1, 1284, 1},     {5, 84, 2},  {1, 84, 1},   {0, 1284, 0},   {-1, 1284, 0},
      {33, 1284, 32}, {1000, 1284, 32}, {-5, 84, 0}, {2, 1283, 2}, {32, 1283, 31},
  };
  for (const Row& row : rows) {
    const std::string name = "count " + std::to_string(row.count) + ", " + std::to_string(row.bytes) + " bytes";
    Fixture f;
    const CaptureBatchBytes old = MakeBatch(32, kOld);
    std::copy(old.begin(), old.end(), f.ring->Slot(0).begin());  // handled long ago: the slot is free
    f.device.statuses = {STATUS_RECORDS_READY, STATUS_RECORDS_READY};
    f.device.batches = {MakeBatch(row.count, 1), MakeBatch(1, 500)};
    f.device.readBytes = {row.bytes};
    RunReaderLoop(f.device, *f.ring);

    ASSERT_EQ(f.device.posted.size(), row.posted + 1) << name;
    EXPECT_EQ(f.device.posted.back(), f.ring->RecordAddress(1, 0)) << name << ": the slot is used up all the same";
    for (std::size_t i = 0; i < row.posted; ++i) EXPECT_EQ(f.device.HandleOne(), i + 1) << name;
    EXPECT_EQ(f.device.HandleOne(), 500) << name;
    for (std::size_t i = 0; i < kCaptureBatchMaxRecords; ++i) {
      EXPECT_LT(SequenceOf(BatchRecord(f.ring->Slot(0), i)), kOld) << name << ": record " << i << " of the older batch";
    }
    if (row.bytes >= kCaptureBatchHeaderSize) {
      const std::int32_t newCount = row.count;
      EXPECT_EQ(std::memcmp(f.ring->Slot(0).data(), &newCount, sizeof(newCount)), 0) << name << ": the driver's count";
    }
  }
}

// Between records, fewer than three in a row: a plug-out and plug-in pair, an unknown word.
TEST(ReaderLoop, PlugEventsAndUnknownWordsKeepItReading) {
  Fixture f;
  f.device.statuses = {STATUS_DEVICE_PLUG_OUT, 0x1234, STATUS_RECORDS_READY,
                       STATUS_DEVICE_PLUG_IN,  0x1234, STATUS_RECORDS_READY};
  f.device.batches = {MakeBatch(1, 1), MakeBatch(1, 2)};
  EXPECT_EQ(RunReaderLoop(f.device, *f.ring), ReaderEnd::StatusFailed);
  EXPECT_EQ(f.device.plugs, (std::vector<bool>{false, true}));
  EXPECT_EQ(f.device.posted.size(), 2U);
}

TEST(ReaderLoop, CountAbove32PostsTheRecordsTheBatchHolds) {
  Fixture f;
  f.device.statuses = {STATUS_RECORDS_READY};
  f.device.batches = {MakeBatch(1000, 0)};
  RunReaderLoop(f.device, *f.ring);
  EXPECT_EQ(f.device.posted.size(), kCaptureBatchMaxRecords);
}

// The window stalls while the driver delivers 250 batches: the reader waits instead of refilling a slot
// whose records are still queued, and every record is handled once, in order, with its own content.
TEST(ReaderLoop, StalledWindowLosesNoRecordAndSeesNoOverwrite) {
  Fixture f;
  constexpr int kBatches = 250;
  for (int b = 0; b < kBatches; ++b) {
    f.device.statuses.push_back(STATUS_RECORDS_READY);
    f.device.batches.push_back(MakeBatch(2, static_cast<std::uint16_t>(2 * b)));
  }
  std::vector<std::uint16_t> handled;
  // Each time the reader finds the ring full the window catches up on one batch.
  f.device.onWait = [&] {
    handled.push_back(f.device.HandleOne());
    handled.push_back(f.device.HandleOne());
  };
  RunReaderLoop(f.device, *f.ring);
  while (!f.device.posted.empty()) handled.push_back(f.device.HandleOne());

  EXPECT_EQ(f.device.waits, kBatches - static_cast<int>(BatchRing::kSlots));
  ASSERT_EQ(handled.size(), 2U * kBatches);
  for (std::size_t i = 0; i < handled.size(); ++i) ASSERT_EQ(handled[i], i) << "record " << i;
}

// The window frees the slot the reader needs at each point of the reader's way to sleep: before its
// look at the ring, between that look and the wait, and as it falls asleep. It sleeps only when it will
// be woken, and then it is woken once; no wake-up is made for a reader that does not wait.
TEST(ReaderLoop, ASlotFreedAtAnyPointOfTheReadersWayToSleepLosesNoWakeUp) {
  enum class When { BeforeItLooks, BetweenLookAndWait, AsItSleeps };
  for (const When when : {When::BeforeItLooks, When::BetweenLookAndWait, When::AsItSleeps}) {
    Fixture f;
    const int batches = static_cast<int>(BatchRing::kSlots) + 1;  // the last one needs slot 0 again
    for (int b = 0; b < batches; ++b) {
      f.device.statuses.push_back(STATUS_RECORDS_READY);
      f.device.batches.push_back(MakeBatch(1, static_cast<std::uint16_t>(b)));
    }
    bool freed = false;
    const auto freeSlot0 = [&] {
      if (freed || f.device.posted.size() != BatchRing::kSlots) return;
      freed = true;
      EXPECT_EQ(f.device.HandleOne(), 0);
    };
    if (when == When::BeforeItLooks) {
      f.device.onRunning = freeSlot0;  // before the last batch's status word is read
    } else if (when == When::BetweenLookAndWait) {
      // The reader found slot 0 taken; before it announces its wait, the window frees it.
      f.device.onRunning = [&] {
        if (f.device.statuses.empty() && !f.ring->SlotFree(0)) freeSlot0();
      };
    }
    f.device.onWait = freeSlot0;
    RunReaderLoop(f.device, *f.ring);
    EXPECT_TRUE(freed) << static_cast<int>(when);
    EXPECT_EQ(f.device.waits, when == When::AsItSleeps ? 1 : 0) << static_cast<int>(when);
    EXPECT_FALSE(f.device.wakePending) << "a wake-up made for a reader that did not wait, case "
                                       << static_cast<int>(when);
    ASSERT_EQ(f.device.posted.size(), BatchRing::kSlots);
    EXPECT_EQ(f.device.posted.back(), f.ring->RecordAddress(0, 0)) << "the last batch went into slot 0";
  }
}

// Failed posts do not hold a slot forever.
TEST(ReaderLoop, FailedPostsFreeTheirSlot) {
  Fixture f;
  f.device.postsFail = true;
  f.device.statuses.assign(150, STATUS_RECORDS_READY);
  for (int b = 0; b < 150; ++b) f.device.batches.push_back(MakeBatch(3, 0));
  RunReaderLoop(f.device, *f.ring);
  EXPECT_EQ(f.device.waits, 0);
}

TEST(BatchRing, AcceptsOnlyRecordsStillToBeClaimed) {
  Fixture f;
  BatchRing& ring = *f.ring;
  ring.Publish(3, 2);
  const std::uintptr_t first = ring.RecordAddress(3, 0);
  const auto claim0 = ring.ClaimRecord(first);
  const auto claim1 = ring.ClaimRecord(ring.RecordAddress(3, 1));
  ASSERT_TRUE(claim0.has_value());
  ASSERT_TRUE(claim1.has_value());
  EXPECT_EQ(claim1->index, 1U);

  const std::uintptr_t foreign[] = {
      0,
      first - kCaptureBatchHeaderSize,                  // the slot's count field
      first + 1,                                        // inside a record
      first + kCaptureRecordSize / 2,                   // between records
      ring.RecordAddress(3, 2),                         // past the published count
      ring.RecordAddress(4, 0),                         // a slot with nothing published
      ring.RecordAddress(99, 31) + kCaptureRecordSize,  // just past the ring
      reinterpret_cast<std::uintptr_t>(&f),             // somewhere else entirely
  };
  for (const auto address : foreign) EXPECT_FALSE(ring.ClaimRecord(address).has_value()) << address;

  EXPECT_FALSE(ring.Release(*claim0));
  EXPECT_TRUE(ring.Release(*claim1));  // the last release frees the slot
  EXPECT_TRUE(ring.SlotFree(3));
  EXPECT_FALSE(ring.ClaimRecord(first).has_value());  // handled already: a replay is dropped
}

// An address handled already and posted again while its siblings still wait (anyone can post to the
// window) is neither handled again nor counted as one of them: the slot stays held until every
// genuine record is handled, and each of those is handled once, in order.
TEST(BatchRing, ReplayBetweenThePostsOfOneBatchChangesNothing) {
  Fixture f;
  BatchRing& ring = *f.ring;
  std::vector<std::uintptr_t> queue;  // the window's queue
  ring.Publish(0, 3);
  for (std::size_t i = 0; i < 3; ++i) queue.push_back(ring.RecordAddress(0, i));
  // First record handled; then a replay of it lands ahead of the second, twice.
  const auto first = ring.ClaimRecord(queue[0]);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(ring.Release(*first));
  for (int replay = 0; replay < 2; ++replay) EXPECT_FALSE(ring.ClaimRecord(queue[0]).has_value());
  EXPECT_FALSE(ring.SlotFree(0));

  std::vector<std::size_t> handled;
  for (std::size_t i = 1; i < 3; ++i) {
    const auto claim = ring.ClaimRecord(queue[i]);
    ASSERT_TRUE(claim.has_value()) << "genuine record " << i << " refused";
    handled.push_back(claim->index);
    EXPECT_EQ(ring.Release(*claim), i == 2);
  }
  EXPECT_EQ(handled, (std::vector<std::size_t>{1, 2}));
  EXPECT_TRUE(ring.SlotFree(0));
}

// A failed post gives its record up; a record someone else claimed first is not given up twice.
TEST(BatchRing, DroppedRecordsFreeTheSlotOnlyOnce) {
  Fixture f;
  BatchRing& ring = *f.ring;
  ring.Publish(5, 32);
  const auto claimed = ring.ClaimRecord(ring.RecordAddress(5, 31));
  ASSERT_TRUE(claimed.has_value());
  for (std::size_t i = 0; i < 32; ++i) ring.Drop(5, i);
  EXPECT_FALSE(ring.SlotFree(5)) << "record 31 is still being handled";
  EXPECT_FALSE(ring.ClaimRecord(ring.RecordAddress(5, 0)).has_value());
  EXPECT_TRUE(ring.Release(*claimed));
  EXPECT_TRUE(ring.SlotFree(5));
}

// The window wakes the reader only for the release that frees a slot while the reader waits.
TEST(BatchRing, ReaderWaitsOnlyBetweenItsAnnouncementAndItsEnd) {
  Fixture f;
  BatchRing& ring = *f.ring;
  ring.Publish(0, 2);
  const auto a = ring.ClaimRecord(ring.RecordAddress(0, 0));
  const auto b = ring.ClaimRecord(ring.RecordAddress(0, 1));
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(ring.ReaderWaits());
  EXPECT_TRUE(ring.BeginWait(0)) << "slot 0 is taken";
  EXPECT_FALSE(ring.Release(*a)) << "not freed yet: no wake-up";
  EXPECT_TRUE(ring.Release(*b));
  EXPECT_TRUE(ring.ReaderWaits()) << "freed while the reader waits: wake it";
  ring.EndWait();
  EXPECT_FALSE(ring.ReaderWaits());
  EXPECT_FALSE(ring.BeginWait(0)) << "freed before the look: no wait";
  ring.EndWait();
}

TEST(BatchRing, ResetFreesEverySlot) {
  Fixture f;
  f.ring->Publish(0, 5);
  f.ring->Publish(99, 1);
  f.ring->Reset();
  EXPECT_TRUE(f.ring->SlotFree(0));
  EXPECT_TRUE(f.ring->SlotFree(99));
  EXPECT_FALSE(f.ring->ClaimRecord(f.ring->RecordAddress(0, 0)).has_value());
}

}  // namespace
}  // namespace huxel
