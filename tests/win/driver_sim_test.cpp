// The simulated keyboard filter driver behaves as the capture library relies on: status requests
// wait, batches arrive intact, closing and cancelling end waiting requests, devices come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "sim/common/win_process.h"
#include "sim/driver/device_request.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/support/win/driver_fixture.h"

namespace tessel::sim {
namespace {

using namespace std::chrono_literals;

using Bytes = std::vector<std::uint8_t>;

// ERROR_NO_SUCH_DEVICE, which MinGW's headers lack: what STATUS_NO_SUCH_DEVICE becomes.
constexpr DWORD kNoSuchDevice = 433;

// Serves as the input of the feature request in the log test, which expects to find these same
// bytes in the log. Its length is HXS_FEATURE_SIZE because the driver takes that size in both
// directions.
constexpr std::array<std::uint8_t, HXS_FEATURE_SIZE> kFeatureRequest{0xA1, 0x01, 0x05, 0x03, 0x00, 0x00, 0x0A, 0x00};

// The exact sizes the driver accepts for one request code. A zero means that direction carries no
// data, so there is no smaller size to try on that side.
struct Shape {
  std::uint32_t code;
  std::size_t input;
  std::size_t output;
};

// The status request is the only one here that can wait, so a test that walks this table must
// queue a word for it first.
constexpr std::array<Shape, 7> kShapes{{
    {HXS_IOCTL_GET_STATUS, 0, HXS_STATUS_SIZE},
    {HXS_IOCTL_SET_DEVICE_MASK, HXS_DEVICE_MASK_SIZE, 0},
    {HXS_IOCTL_READ_BATCH, 0, HXS_BATCH_SIZE},
    {HXS_IOCTL_GET_FEATURE, HXS_FEATURE_SIZE, HXS_FEATURE_SIZE},
    {HXS_IOCTL_MODE_SPECIAL, 0, HXS_MODE_SIZE},
    {HXS_IOCTL_MODE_RELEASE, 0, HXS_MODE_SIZE},
    {HXS_IOCTL_MODE_STANDARD, 0, HXS_MODE_SIZE},
}};

// Takes the sizes apart from the shape so that a caller can be one byte off on either side while
// the code stays right. The filler bytes mean nothing: the driver is expected to accept or refuse
// these requests by size alone.
RequestResult CallShape(HANDLE device, const Shape& shape, std::size_t input, std::size_t output) {
  const Bytes bytes(input, 0x5A);
  return Call(device, shape.code, bytes, output);
}

// Mode requests have no input and succeed only when asked for exactly HXS_MODE_SIZE bytes of
// output, as in the table above.
RequestResult Mode(HANDLE device, std::uint32_t code) { return Call(device, code, {}, HXS_MODE_SIZE); }

// The log mixes the entries of every handle, so a test with two open handles picks out one of them
// here. The number is the driver's own, not the Win32 HANDLE value, and the entries keep their log
// order.
std::vector<LogEntry> EntriesOf(const std::vector<LogEntry>& log, std::uint32_t handle) {
  std::vector<LogEntry> entries;
  std::copy_if(log.begin(), log.end(), std::back_inserter(entries),
               [handle](const LogEntry& entry) { return entry.handle == handle; });
  return entries;
}

// The handle number the driver gave the most recent open.
std::uint32_t LastOpenedHandle(const std::vector<LogEntry>& log) {
  // Walks from the newest entry back, so a later open hides an earlier one: call it before opening
  // the next handle.
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->event == LogEvent::Open) return it->handle;
  // Reached only when the log holds no open at all.
  return 0;
}

// The cast turns the signed result of count_if into an unsigned count, so that tests can compare
// it with 1u.
std::size_t CountEvents(const std::vector<LogEntry>& entries, LogEvent event) {
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [event](const LogEntry& entry) { return entry.event == event; }));
}

// Adds the opening of the plain device to the shared driver fixture. Handles are owned by the
// returned object, so a reset or the end of a scope is what closes them, and several tests rely on
// that moment.
class SimDriverTest : public testing::DriverTest {
 protected:
  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. After a
  // failed open the caller therefore goes on with an empty handle.
  winui::unique_file OpenPlain() {
    auto device = OpenProductDevice(DeviceKind::Plain);
    EXPECT_TRUE(device) << "open failed with " << ::GetLastError();
    return device;
  }
};

// Checks the request from both sides: the caller sees it incomplete, and the driver counts it as
// pending until a word arrives.
TEST_F(SimDriverTest, StatusRequestWaitsUntilAWordIsQueued) {
  auto device = OpenPlain();
  auto request = DeviceRequest::Issue(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  EXPECT_FALSE(request->Complete());
  EXPECT_FALSE(request->Wait(200ms));
  EXPECT_EQ(driver().GetCounters()->pendingRequests, 1u);

  ASSERT_TRUE(driver().QueueStatus(HXS_STATUS_PLUG_IN));
  ASSERT_TRUE(request->Wait(5s));
  EXPECT_EQ(request->Error(), static_cast<DWORD>(ERROR_SUCCESS));
  // The word arrives low byte first: 2D 04 is 0x042D.
  EXPECT_EQ(request->Output(), (Bytes{0x2D, 0x04}));
  EXPECT_EQ(driver().GetCounters()->pendingRequests, 0u);
}

// The words are queued before any request exists, so the driver has to keep them. 0xBEEF is none
// of the named words and shows that a value passes through unchanged.
TEST_F(SimDriverTest, QueuedWordsGoToLaterRequestsInOrder) {
  auto device = OpenPlain();
  const std::array<std::uint16_t, 3> words{HXS_STATUS_PLUG_OUT, 0xBEEF, HXS_STATUS_PLUG_IN};
  for (const auto word : words) ASSERT_TRUE(driver().QueueStatus(word));
  for (const auto word : words) {
    const auto result = Call(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
    ASSERT_EQ(result.error, static_cast<DWORD>(ERROR_SUCCESS));
    // Low byte first: 0xBEEF must arrive as EF BE.
    EXPECT_EQ(result.output, (Bytes{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)}));
  }
  // A fourth request after three words has to wait; it would end at once if a word had been
  // delivered but left in the queue.
  auto next = DeviceRequest::Issue(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  EXPECT_FALSE(next->Wait(100ms)) << "the queue should be empty now";
}

TEST_F(SimDriverTest, BatchesRoundTripByteForByteInOrder) {
  // A malformed batch (count far above 32, every byte different) and a well-formed one whose
  // header carries a sequence number: both must arrive exactly as queued.
  Batch malformed{};
  // The sum is cut to one byte, so it wraps: index 36 gives 255 and index 37 gives 262, stored as
  // 6. As 7 is odd, a value comes back only after 256 bytes, so a shifted or swapped stretch shows
  // up.
  for (std::size_t i = 0; i < malformed.size(); ++i) malformed[i] = static_cast<std::uint8_t>(i * 7 + 3);
  malformed[0] = 0xFF;
  // The count is the first four bytes, low byte first. With bytes 1 and 2 left at 0x0A and 0x11 it
  // reads 0x7F110AFF, a huge positive number.
  malformed[3] = 0x7F;
  const Batch keyboard = KeyboardBatch({0, 0, 0x3C}, {0, 0, 0, 2, 0, 0});
  ASSERT_TRUE(driver().QueueBatch(malformed));
  ASSERT_TRUE(driver().QueueBatch(keyboard));
  // Both batches wait in the driver although no device handle has been opened for them yet.
  EXPECT_EQ(driver().GetCounters()->queuedBatches, 2u);

  auto device = OpenPlain();
  // Each batch brings a status word of its own, so status and read alternate: two words for two
  // batches, not one word for the whole queue.
  for (const Batch& expected : {malformed, keyboard}) {
    const auto status = Call(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
    ASSERT_EQ(status.error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(status.output, (Bytes{0x00, 0x04})) << "a queued batch announces itself with STATUS_RECORDS_READY";
    const auto batch = Call(device.get(), HXS_IOCTL_READ_BATCH, {}, HXS_BATCH_SIZE);
    ASSERT_EQ(batch.error, static_cast<DWORD>(ERROR_SUCCESS));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole batches.
    EXPECT_TRUE(batch.output == Bytes(expected.begin(), expected.end()));
  }

  // With short reads off, a read that finds no batch neither waits nor fails: it returns a
  // full-sized buffer, and only the zero count tells that nothing was there.
  const auto empty = Call(device.get(), HXS_IOCTL_READ_BATCH, {}, HXS_BATCH_SIZE);
  ASSERT_EQ(empty.error, static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(empty.output.size(), HXS_BATCH_SIZE);
  EXPECT_EQ(Bytes(empty.output.begin(), empty.output.begin() + 4), (Bytes{0, 0, 0, 0})) << "no batch reads count 0";
}

// With short reads a batch read returns only the count and its records (none when no batch waits),
// and METHOD_BUFFERED leaves the rest of the caller's buffer as it was.
TEST_F(SimDriverTest, ShortReadsReturnOnlyTheBytesTheyFill) {
  ASSERT_TRUE(driver().SetShortReads(true));
  EXPECT_TRUE(driver().GetCounters()->shortReads);
  Batch lying{};
  lying[0] = 0x40;  // count 64: only 32 records can be returned
  Batch negative{};
  // Four FF bytes make the signed count -1, which must be treated as no records rather than as a
  // very large number.
  negative[0] = negative[1] = negative[2] = negative[3] = 0xFF;
  ASSERT_TRUE(driver().QueueKeyboardReport({0, 0, 0x3C}));
  ASSERT_TRUE(driver().QueueBatch(lying));
  ASSERT_TRUE(driver().QueueBatch(negative));
  auto device = OpenPlain();
  // The rows follow the order in which the batches were queued, as each read takes the next one.
  // The last row has no batch left and expects 0 bytes, not even a count.
  const struct {
    const char* name;
    DWORD bytes;
  } rows[] = {{"one record", 4 + HXS_RECORD_SIZE}, {"count 64", HXS_BATCH_SIZE}, {"count -1", 4}, {"nothing waits", 0}};
  for (const auto& row : rows) {
    // Filled anew for each row, so that bytes written by the previous read cannot pass for
    // untouched ones.
    Batch buffer;
    buffer.fill(0xEE);
    // Starts at a value no row expects; starting at 0 would let the last row pass even if the call
    // never set it.
    DWORD returned = 0xFFFF;
    ASSERT_TRUE(::DeviceIoControl(device.get(), HXS_IOCTL_READ_BATCH, nullptr, 0, buffer.data(), HXS_BATCH_SIZE,
                                  &returned, nullptr))
        << row.name;
    EXPECT_EQ(returned, row.bytes) << row.name;
    // For the "count 64" row the whole buffer is returned, so this range is empty and the check
    // holds trivially.
    EXPECT_TRUE(std::all_of(buffer.begin() + returned, buffer.end(), [](std::uint8_t b) { return b == 0xEE; }))
        << row.name << ": bytes past the returned ones changed";
  }
  // The queue is empty by now, so the same read that just returned 0 bytes returns the full size
  // again.
  ASSERT_TRUE(driver().SetShortReads(false));
  EXPECT_EQ(Call(device.get(), HXS_IOCTL_READ_BATCH, {}, HXS_BATCH_SIZE).output.size(), HXS_BATCH_SIZE);
  // Switched on once more so that the clear has something to turn off.
  ASSERT_TRUE(driver().SetShortReads(true));
  ASSERT_TRUE(driver().ClearAll());
  EXPECT_FALSE(driver().GetCounters()->shortReads) << "a clear turns short reads off";
}

// A held cancel keeps the cancelled request (and its CancelIoEx's caller, waiting for it) until the
// hold is let go; a clear lets it go too.
TEST_F(SimDriverTest, HeldCancelEndsTheRequestOnlyWhenLetGo) {
  auto device = OpenPlain();
  // The first pass lets go through HoldCancel(false), the second through ClearAll. Both use the
  // same device handle, which must stay usable after a held cancel.
  for (const bool byClear : {false, true}) {
    ASSERT_TRUE(driver().HoldCancel(true));
    auto request = DeviceRequest::Issue(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
    ASSERT_FALSE(request->Wait(50ms));
    // A null OVERLAPPED cancels every waiting request of this handle; here there is just one.
    ASSERT_TRUE(::CancelIoEx(device.get(), nullptr));
    EXPECT_FALSE(request->Wait(300ms)) << "the cancel is held";
    const auto held = driver().GetCounters();
    EXPECT_EQ(held->heldCancels, 1u);
    // A cancelled request moves from the pending count to the held count and is never in both.
    EXPECT_EQ(held->pendingRequests, 0u);
    ASSERT_TRUE(byClear ? driver().ClearAll() : driver().HoldCancel(false));
    ASSERT_TRUE(request->Wait(5s));
    EXPECT_EQ(request->Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(driver().GetCounters()->heldCancels, 0u);
  }
  // The last pass ended with a clear, so this also shows that a clear switches the hold itself off
  // and does not merely release what was held.
  auto unheld = DeviceRequest::Issue(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  ASSERT_TRUE(::CancelIoEx(device.get(), nullptr));
  ASSERT_TRUE(unheld->Wait(5s)) << "no hold after it was let go";
}

// A driver that does not honour a cancel still ends the request at its handle's cleanup: the close
// completes the held request (cancelled), and another handle's held one stays held.
TEST_F(SimDriverTest, HeldCancelEndsWhenItsHandleCloses) {
  auto closing = OpenPlain();
  auto other = OpenPlain();
  ASSERT_TRUE(driver().HoldCancel(true));
  auto closingRequest = DeviceRequest::Issue(closing.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  auto otherRequest = DeviceRequest::Issue(other.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  // Both requests are cancelled and held, so closing one handle afterwards can show which of the
  // two ends.
  ASSERT_TRUE(::CancelIoEx(closing.get(), nullptr));
  ASSERT_TRUE(::CancelIoEx(other.get(), nullptr));
  EXPECT_FALSE(closingRequest->Wait(300ms)) << "the cancel is not honoured";
  EXPECT_EQ(driver().GetCounters()->heldCancels, 2u);

  closing.reset();
  ASSERT_TRUE(closingRequest->Wait(5s)) << "the close must end the held request";
  EXPECT_EQ(closingRequest->Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(otherRequest->Wait(100ms)) << "another handle's held request stays";
  EXPECT_EQ(driver().GetCounters()->heldCancels, 1u);
  // The other request was cancelled long ago and only waits for the hold, so letting go is enough
  // to end it.
  ASSERT_TRUE(driver().HoldCancel(false));
  ASSERT_TRUE(otherRequest->Wait(5s));
}

// Every status request is answered at once with the unknown word while the switch is on, the one
// already waiting too; off, they wait again.
TEST_F(SimDriverTest, UnknownWordsAnswerEveryStatusAtOnce) {
  auto device = OpenPlain();
  // Issued before the switch goes on, to cover the request that is already waiting; the loop below
  // covers those issued afterwards.
  auto waiting = DeviceRequest::Issue(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  ASSERT_FALSE(waiting->Wait(50ms));
  ASSERT_TRUE(driver().SetUnknownWords(true));
  ASSERT_TRUE(waiting->Wait(5s));
  // Low byte first, the unknown word is 0x0401.
  EXPECT_EQ(waiting->Output(), (std::vector<std::uint8_t>{0x01, 0x04}));
  for (int n = 0; n < 3; ++n) {
    auto next = DeviceRequest::Issue(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
    ASSERT_TRUE(next->Wait(5s));
    EXPECT_EQ(next->Output(), (std::vector<std::uint8_t>{0x01, 0x04}));
  }
  ASSERT_TRUE(driver().SetUnknownWords(false));
  auto after = DeviceRequest::Issue(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  EXPECT_FALSE(after->Wait(100ms)) << "waits again once the switch is off";
  // Closes the handle while the last request object still exists, which ends its waiting request.
  // Left to the end of the scope, the request object would be destroyed first, since it was
  // declared later.
  device.reset();
}

TEST_F(SimDriverTest, ClosingAHandleEndsOnlyItsWaitingRequestAndLogsOneClose) {
  auto closing = OpenPlain();
  // Read before the second open, because LastOpenedHandle would then give the other handle's
  // number.
  const std::uint32_t closingHandle = LastOpenedHandle(driver().ReadLog());
  auto other = OpenPlain();
  auto closingRequest = DeviceRequest::Issue(closing.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  auto otherRequest = DeviceRequest::Issue(other.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  ASSERT_FALSE(closingRequest->Wait(50ms));

  closing.reset();
  ASSERT_TRUE(closingRequest->Wait(5s)) << "the close must end the waiting request";
  EXPECT_EQ(closingRequest->Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(otherRequest->Wait(100ms)) << "another handle's request keeps waiting";

  const auto entries = EntriesOf(driver().ReadLog(), closingHandle);
  EXPECT_EQ(CountEvents(entries, LogEvent::Close), 1u);
  // An ASSERT, because the entry found next is dereferenced without a check for the end.
  ASSERT_EQ(CountEvents(entries, LogEvent::Request), 1u);
  const auto request = std::find_if(entries.begin(), entries.end(),
                                    [](const LogEntry& entry) { return entry.event == LogEvent::Request; });
  EXPECT_TRUE(request->ended);
  EXPECT_EQ(request->status, kStatusCancelled);
  const auto counters = driver().GetCounters();
  // Two opens and one close leave one open handle, and the one pending request is the other
  // handle's.
  EXPECT_EQ(counters->openHandles[HXS_DEVICE_PLAIN], 1u);
  EXPECT_EQ(counters->closes[HXS_DEVICE_PLAIN], 1u);
  EXPECT_EQ(counters->pendingRequests, 1u);

  // Queued after the close: had the ended request still been in the driver's queue, it could have
  // swallowed this word.
  ASSERT_TRUE(driver().QueueStatus(HXS_STATUS_PLUG_OUT));
  ASSERT_TRUE(otherRequest->Wait(5s));
  EXPECT_EQ(otherRequest->Error(), static_cast<DWORD>(ERROR_SUCCESS)) << "the word goes to the live request";
}

TEST_F(SimDriverTest, CancelIoExEndsAWaitingRequestAsAborted) {
  auto device = OpenPlain();
  auto request = DeviceRequest::Issue(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  ASSERT_FALSE(request->Wait(50ms));
  ASSERT_TRUE(::CancelIoEx(device.get(), nullptr));
  ASSERT_TRUE(request->Wait(5s));
  EXPECT_EQ(request->Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(driver().GetCounters()->pendingRequests, 0u);
  // A request's end is written into the entry made at its start, so the newest entry is still the
  // status request, now with its final status.
  EXPECT_EQ(driver().ReadLog().back().status, kStatusCancelled);
}

// Wine signals the event, but in about half the runs leaves the OVERLAPPED's status at
// STATUS_PENDING for good once the issuing thread is gone, so the driver's side is what is checked.
TEST_F(SimDriverTest, ExitOfTheIssuingThreadCancelsItsWaitingRequest) {
  auto device = OpenPlain();
  winui::unique_event done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The structure, the event and the word buffer belong to the test, not to the thread, because
  // the request still refers to them after the thread has ended.
  OVERLAPPED overlapped{};
  overlapped.hEvent = done.get();
  std::array<std::uint8_t, HXS_STATUS_SIZE> word{};
  DWORD issueError = 0;
  // Joined at once, so the thread is gone while its request waits. Windows cancels the pending I/O
  // of a thread that exits; nobody calls CancelIoEx here.
  std::thread([&] {
    DWORD returned = 0;
    if (!::DeviceIoControl(device.get(), HXS_IOCTL_GET_STATUS, nullptr, 0, word.data(), HXS_STATUS_SIZE, &returned,
                           &overlapped))
      issueError = ::GetLastError();
  }).join();
  // Proves that the request was really waiting when its thread ended. The value would still be 0
  // had the call succeeded at once.
  ASSERT_EQ(issueError, static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(::WaitForSingleObject(done.get(), 5000), WAIT_OBJECT_0);
  const auto request = driver().ReadLog().back();
  EXPECT_EQ(request.code, HXS_IOCTL_GET_STATUS);
  EXPECT_TRUE(request.ended);
  EXPECT_EQ(request.status, kStatusCancelled);
  EXPECT_EQ(driver().GetCounters()->pendingRequests, 0u);
}

TEST_F(SimDriverTest, VanishedDeviceFailsItsHandlesAndOpensUntilItReturns) {
  auto old = OpenPlain();
  auto waiting = DeviceRequest::Issue(old.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  ASSERT_FALSE(waiting->Wait(50ms));

  ASSERT_TRUE(driver().Vanish(DeviceKind::Plain));
  ASSERT_TRUE(waiting->Wait(5s));
  // The error tells the two endings apart: a request ended by a close or a cancel reports
  // ERROR_OPERATION_ABORTED instead.
  EXPECT_EQ(waiting->Error(), kNoSuchDevice) << "unplugged, not closed";
  EXPECT_EQ(Call(old.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE).error, kNoSuchDevice)
      << "a later status request on the old handle fails at once";
  EXPECT_FALSE(OpenProductDevice(DeviceKind::Plain));
  EXPECT_FALSE(driver().GetCounters()->plainPresent);

  ASSERT_TRUE(driver().Return(DeviceKind::Plain));
  auto fresh = OpenPlain();
  EXPECT_EQ(Mode(fresh.get(), HXS_IOCTL_MODE_STANDARD).error, static_cast<DWORD>(ERROR_SUCCESS));
  // The device is back, yet only handles opened since its return work, so a reader has to reopen
  // it. Any error will do here; the exact one is not fixed.
  EXPECT_NE(Mode(old.get(), HXS_IOCTL_MODE_STANDARD).error, static_cast<DWORD>(ERROR_SUCCESS))
      << "a handle from before the unplug stays dead";
}

TEST_F(SimDriverTest, EveryRequestOfTheWrongSizeIsRefused) {
  auto device = OpenPlain();
  ASSERT_TRUE(driver().QueueStatus(HXS_STATUS_PLUG_IN));  // the right-sized status request must not wait
  // Tries each shape one byte too long and one too short on each side, then at the right size. The
  // right call comes last, so the single queued word must survive all the refused status requests.
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(RequestName(shape.code));
    EXPECT_NE(CallShape(device.get(), shape, shape.input + 1, shape.output).error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(CallShape(device.get(), shape, shape.input, shape.output + 1).error, static_cast<DWORD>(ERROR_SUCCESS));
    // The sizes are unsigned, so 0 - 1 would wrap to an enormous length; shapes without input skip
    // this case, and those without output the matching one below.
    if (shape.input > 0) {
      EXPECT_NE(CallShape(device.get(), shape, shape.input - 1, shape.output).error, static_cast<DWORD>(ERROR_SUCCESS));
    }
    if (shape.output > 0) {
      EXPECT_NE(CallShape(device.get(), shape, shape.input, shape.output - 1).error, static_cast<DWORD>(ERROR_SUCCESS));
    }
    const auto right = CallShape(device.get(), shape, shape.input, shape.output);
    EXPECT_EQ(right.error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(right.output.size(), shape.output);
  }
  // The sizes are those of a valid mode request, so only the code can be the reason for the
  // refusal.
  EXPECT_NE(Call(device.get(), 0x222A88, {}, HXS_MODE_SIZE).error, static_cast<DWORD>(ERROR_SUCCESS))
      << "an unknown code";
  // A wrongly sized status request must be refused outright, not left waiting.
  EXPECT_EQ(driver().GetCounters()->pendingRequests, 0u);
}

TEST_F(SimDriverTest, LogRecordsOpenRequestsWithInputAndCloseInOrder) {
  const Bytes mask{0x34, 0x12, 0x78, 0x56, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  ASSERT_TRUE(driver().SetBattery(0x37));
  {
    // The inner scope closes the device before the log is read; without it the sixth entry, the
    // close, would be absent.
    auto device = OpenPlain();
    ASSERT_EQ(Mode(device.get(), HXS_IOCTL_MODE_STANDARD).error, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(Call(device.get(), HXS_IOCTL_SET_DEVICE_MASK, mask, 0).error, static_cast<DWORD>(ERROR_SUCCESS));
    const auto feature = Call(device.get(), HXS_IOCTL_GET_FEATURE, kFeatureRequest, HXS_FEATURE_SIZE);
    ASSERT_EQ(feature.output.size(), HXS_FEATURE_SIZE);
    EXPECT_EQ(feature.output[HXS_FEATURE_BATTERY_OFFSET], 0x37);
    ASSERT_EQ(Mode(device.get(), HXS_IOCTL_MODE_RELEASE).error, static_cast<DWORD>(ERROR_SUCCESS));
  }

  const auto log = driver().ReadLog();
  // An ASSERT, because the loop below uses the log's size to index the six expected entries.
  ASSERT_EQ(log.size(), 6u);
  // Taken from the open; every later entry, the close included, must carry the same number.
  const std::uint32_t handle = log[0].handle;
  struct Expected {
    LogEvent event;
    std::uint32_t code;
    Bytes input;
  };
  const std::array<Expected, 6> expected{{
      {LogEvent::Open, 0, {}},
      {LogEvent::Request, HXS_IOCTL_MODE_STANDARD, {}},
      {LogEvent::Request, HXS_IOCTL_SET_DEVICE_MASK, mask},
      {LogEvent::Request, HXS_IOCTL_GET_FEATURE, Bytes(kFeatureRequest.begin(), kFeatureRequest.end())},
      {LogEvent::Request, HXS_IOCTL_MODE_RELEASE, {}},
      {LogEvent::Close, 0, {}},
  }};
  for (std::size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(Describe(log[i]));
    EXPECT_EQ(log[i].event, expected[i].event);
    EXPECT_EQ(log[i].device, DeviceKind::Plain);
    EXPECT_EQ(log[i].handle, handle);
    EXPECT_EQ(log[i].input, expected[i].input);
    if (log[i].event == LogEvent::Request) {
      EXPECT_EQ(log[i].code, expected[i].code);
      EXPECT_TRUE(log[i].ended);
      EXPECT_EQ(log[i].status, kStatusSuccess);
    }
    if (i > 0) {
      // The numbers have to rise strictly but may leave gaps.
      EXPECT_GT(log[i].sequence, log[i - 1].sequence);
    }
  }
}

TEST_F(SimDriverTest, FailNextFailsExactlyThatManyRequests) {
  auto device = OpenPlain();
  ASSERT_TRUE(driver().FailNext(2));
  // No word is queued, so a working driver would let this request wait; the failure must come
  // first. The 2s limit keeps the test short if it does not.
  EXPECT_EQ(Call(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE, 2s).error,
            static_cast<DWORD>(ERROR_GEN_FAILURE))
      << "a failing status request does not wait";
  // The two failures are spent on different codes, so the count covers requests of any kind. The
  // third request finds it at zero and succeeds.
  EXPECT_EQ(Mode(device.get(), HXS_IOCTL_MODE_SPECIAL).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(Mode(device.get(), HXS_IOCTL_MODE_SPECIAL).error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(driver().GetCounters()->failNext, 0u);
}

TEST_F(SimDriverTest, PresenceDecidesWhichDevicesOpen) {
  struct Case {
    bool elan;
    bool plain;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "elan " << c.elan << ", plain " << c.plain);
    ASSERT_TRUE(driver().SetPresent(c.elan, c.plain));
    // The handle is a temporary that closes at the end of the statement, so no open handle carries
    // over to the next case.
    EXPECT_EQ(static_cast<bool>(OpenProductDevice(DeviceKind::Elan)), c.elan);
    EXPECT_EQ(static_cast<bool>(OpenProductDevice(DeviceKind::Plain)), c.plain);
    const auto counters = driver().GetCounters();
    EXPECT_EQ(counters->elanPresent, c.elan);
    EXPECT_EQ(counters->plainPresent, c.plain);
  }

  auto elan = OpenProductDevice(DeviceKind::Elan);
  ASSERT_TRUE(elan);
  // Unlike Vanish, which kills open handles, this takes away only the name under which the device
  // is opened.
  ASSERT_TRUE(driver().SetPresent(false, false));
  EXPECT_EQ(Mode(elan.get(), HXS_IOCTL_MODE_SPECIAL).error, static_cast<DWORD>(ERROR_SUCCESS))
      << "removing the name leaves an open handle working";
  EXPECT_EQ(driver().ReadLog().back().device, DeviceKind::Elan);
}

// Stopping the service is how a test unloads the driver under a running reader.
TEST_F(SimDriverTest, StoppingTheServiceFailsWaitingRequests) {
  auto device = OpenPlain();
  auto waiting = DeviceRequest::Issue(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
  ASSERT_FALSE(waiting->Wait(50ms));
  const std::wstring sc = L"C:\\windows\\system32\\sc.exe";
  // Waits for sc.exe to exit and expects its exit code to be 0; what the stop did is then read
  // from the request and from the failed open.
  ASSERT_EQ(testing::Start(sc, L"stop HuxelSim").Wait(30s), 0u);
  ASSERT_TRUE(waiting->Wait(5s));
  // Any error counts: what matters to a reader is that its wait ends and does not look like a
  // delivered word.
  EXPECT_NE(waiting->Error(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(SimDriver::Open());

  // Windows does not unload a driver while handles to its devices are open, so the old handle goes
  // before the service starts again.
  device.reset();
  ASSERT_EQ(testing::Start(sc, L"start HuxelSim").Wait(30s), 0u);
  EXPECT_TRUE(SimDriver::Open()) << "the driver is back for the tests that follow";
}

}  // namespace
}  // namespace tessel::sim
