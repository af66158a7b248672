#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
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

// The driver as a script of status words and batches; posted addresses collect in a queue that the
// test (standing for the window) handles when it likes.
class ScriptedDevice final : public ReaderPort {
 public:
  explicit ScriptedDevice(BatchRing& ring) : m_ring(ring) {}
  std::deque<std::uint16_t> statuses;  // exhausted = the device is gone
  std::deque<CaptureBatchBytes> batches;
  std::deque<bool> readResults;  // empty = success
  std::deque<std::uintptr_t> posted;
  std::vector<bool> plugs;
  int waits = 0;
  bool postsFail = false;
  bool wakePending = false;  // the ring's event, set by the window
  // Called as the reader goes to sleep on a full ring: stands for the window handling records meanwhile.
  std::function<void()> onWait;
  // Called at each look whether the reader should stop, also between its look at the ring and its wait.
  std::function<void()> onRunning;

  bool Running() override {
    if (onRunning) onRunning();
    return true;
  }
  bool GetStatus(std::uint16_t& word) override {
    if (statuses.empty()) return false;
    word = statuses.front();
    statuses.pop_front();
    return true;
  }
  bool ReadBatch(std::span<std::uint8_t, kCaptureBatchSize> slot) override {
    if (!readResults.empty()) {
      const bool ok = readResults.front();
      readResults.pop_front();
      if (!ok) return false;
    }
    std::copy(batches.front().begin(), batches.front().end(), slot.begin());
    batches.pop_front();
    return true;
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

TEST(ReaderLoop, FailedBatchReadPostsNothingAndKeepsTheSlot) {
  Fixture f;
  f.device.statuses = {STATUS_RECORDS_READY, STATUS_RECORDS_READY};
  f.device.readResults = {false, true};
  f.device.batches = {MakeBatch(1, 5)};
  RunReaderLoop(f.device, *f.ring);
  ASSERT_EQ(f.device.posted.size(), 1U);
  EXPECT_EQ(f.device.posted[0], f.ring->RecordAddress(0, 0));
}

TEST(ReaderLoop, PlugEventsAndUnknownWordsKeepItReading) {
  Fixture f;
  f.device.statuses = {STATUS_DEVICE_PLUG_OUT, 0x1234, STATUS_DEVICE_PLUG_IN, STATUS_RECORDS_READY};
  f.device.batches = {MakeBatch(1, 1)};
  EXPECT_EQ(RunReaderLoop(f.device, *f.ring), ReaderEnd::StatusFailed);
  EXPECT_EQ(f.device.plugs, (std::vector<bool>{false, true}));
  EXPECT_EQ(f.device.posted.size(), 1U);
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
