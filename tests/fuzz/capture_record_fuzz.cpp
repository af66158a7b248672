// Driver records from outside: arbitrary bytes as a batch, as 40-byte records and as a bare report of
// any kind and claimed length, through the record view, the decoder and the whole engine. Checks that
// nothing reads outside its buffer, that a malformed report yields no event and changes no flag, and
// that the engine's held keys always equal a plain decode of the same reports.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "capture/action_engine.h"
#include "tests/support/capture_fakes.h"

namespace {

using namespace huxel;
using huxel::testing::NoOutput;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameFlags(const HeldKeys& a, const HeldKeys& b) {
  return a.ConsumerHeld == b.ConsumerHeld && a.FKeyHeld == b.FKeyHeld;
}

bool KnownConsumerUsage(std::uint16_t usage) {
  for (const auto& key : kConsumerUsages) {
    if (key.usage == usage) return true;
  }
  return false;
}

// True when the report can yield no event: another kind, another length, too few bytes carried, a
// consumer report id other than 1, or a consumer usage outside the table.
bool YieldsNothing(std::uint8_t kind, std::span<const std::uint8_t> report, std::uint8_t length) {
  if (kind == REPORT_KIND_KEYBOARD) return length != kKeyboardReportLength || report.size() < kKeyboardReportLength;
  if (kind != REPORT_KIND_CONSUMER) return true;
  if (length != kConsumerReportLength || report.size() < kConsumerReportLength || report[0] != kConsumerReportId) {
    return true;
  }
  const auto usage = static_cast<std::uint16_t>(report[1] | (report[2] << 8));
  return usage != 0 && !KnownConsumerUsage(usage);
}

// Decodes every event of one report into `held`, checking each against the flags it changes.
void DecodeChecked(HeldKeys& held, std::uint8_t kind, std::span<const std::uint8_t> report, std::uint8_t length) {
  const HeldKeys before = held;
  KeyEvent event{};
  if (YieldsNothing(kind, report, length)) {
    Check(!DecodeNextKeyEvent(held, kind, report, length, event));
    Check(SameFlags(held, before));
    return;
  }
  std::size_t events = 0;
  while (DecodeNextKeyEvent(held, kind, report, length, event)) {
    Check(++events <= kTopRowKeys);
    Check(event.state == KEY_STATE_PRESS || event.state == KEY_STATE_RELEASE);
    const bool consumer = kind == REPORT_KIND_CONSUMER;
    const std::uint8_t first = consumer ? KEY_CODE_HOTKEY_FIRST : KEY_CODE_FKEY_FIRST;
    Check(event.code >= first && event.code < first + kTopRowKeys);
    const std::size_t index = event.code - first;
    auto& flags = consumer ? held.ConsumerHeld : held.FKeyHeld;
    Check(flags[index] == (event.state == KEY_STATE_PRESS ? 1 : 0));
  }
}

void CheckView(RecordSpan record) {
  const CaptureRecordView view = ViewCaptureRecord(record);
  Check(view.reportKind == record[kRecordKindOffset]);
  Check(view.reportLength == record[kRecordLengthOffset]);
  Check(view.report.size() == std::min<std::size_t>(view.reportLength, kRecordReportCapacity));
  Check(view.report.data() == record.data() + kRecordReportOffset);
}

// One record through the engine and through a plain decode: the held keys must agree. A control byte
// lets the timers fire and the mode change in between.
void Dispatch(ActionEngine& engine, HeldKeys& shadow, RecordSpan record, std::uint8_t control) {
  CheckView(record);
  if ((control & 0x01) != 0) engine.VolumeRepeatProc();
  if ((control & 0x02) != 0) engine.LongPressProc();
  if ((control & 0x04) != 0) engine.SetMode(static_cast<std::int32_t>(control >> 5) - 1);  // -1 to 6
  const CaptureRecordView view = ViewCaptureRecord(record);
  DecodeChecked(shadow, view.reportKind, view.report, view.reportLength);
  engine.DispatchKeyRecord(record);
  Check(SameFlags(engine.Held(), shadow));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  NoOutput ports;
  ActionEngine engine(ports, ports, ports);
  HeldKeys shadow;

  (void)DecodeStatusWord(input);

  // The whole input as a batch, when it is long enough.
  if (input.size() >= kCaptureBatchSize) {
    const BatchSpan batch(input.first<kCaptureBatchSize>());
    const std::uint32_t count = BatchRecordCount(batch);
    Check(count <= kCaptureBatchMaxRecords);
    for (std::uint32_t i = 0; i < count; ++i) Dispatch(engine, shadow, BatchRecord(batch, i), batch[i]);
  }

  // The input as consecutive records, each after a control byte.
  for (std::size_t at = 0; at + 1 + kCaptureRecordSize <= input.size(); at += 1 + kCaptureRecordSize) {
    Dispatch(engine, shadow, RecordSpan(input.subspan(at + 1, kCaptureRecordSize)), input[at]);
  }

  // A bare report of any kind and claimed length whose bytes end exactly where the input ends, so that
  // a read past the report is a read past the fuzzer's buffer.
  if (input.size() >= 2) {
    HeldKeys held = shadow;
    DecodeChecked(held, input[0], input.subspan(2), input[1]);
  }

  // Encoding a record and viewing it again gives back what was put in.
  if (input.size() >= 2) {
    const auto report = input.subspan(2, std::min<std::size_t>(input.size() - 2, 64));
    const CaptureRecordBytes record = EncodeCaptureRecord(input[0], input[1], report);
    const CaptureRecordView view = ViewCaptureRecord(record);
    Check(view.reportKind == input[0] && view.reportLength == input[1]);
    const std::size_t same = std::min(view.report.size(), report.size());
    Check(std::equal(view.report.begin(), view.report.begin() + static_cast<std::ptrdiff_t>(same), report.begin()));
  }
  return 0;
}
