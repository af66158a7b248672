// The library's lifecycle through fake device and window ports: what each export, window message and
// reader end does, as one table of calls per case.
#include "capture/capture_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "tests/support/capture_fakes.h"

namespace huxel::testing {
namespace {

std::string RequestName(std::uint32_t code) {
  switch (code) {
    case IOCTL_CAPTURE_MODE_SPECIAL:
      return "request MODE_SPECIAL";
    case IOCTL_CAPTURE_MODE_STANDARD:
      return "request MODE_STANDARD";
    case IOCTL_CAPTURE_MODE_RELEASE:
      return "request MODE_RELEASE";
    case IOCTL_CAPTURE_GET_FEATURE:
      return "request GET_FEATURE";
    default:
      return "request " + std::to_string(code);
  }
}

// The monitor's rows, as lines of the same table.
class RecordingMonitor final : public MonitorPort {
 public:
  explicit RecordingMonitor(Calls& calls) : m_calls(calls) {}
  void AddRawKeyRow(std::span<const std::uint8_t> report, std::int32_t mode) override {
    m_calls.push_back(RawRow(report, mode));
  }
  void AddPostRow(std::uint8_t code, std::uint8_t state) override { m_calls.push_back(PostRow(code, state)); }
  void AddRawTouchRow(std::span<const std::uint8_t> block) override {
    m_calls.push_back("row touch " + std::to_string(block.size()) + " bytes");
  }
  void AddModeRow(std::int32_t mode) override { m_calls.push_back("row mode " + std::to_string(mode)); }
  void AddDeviceRow(DeviceEvent event) override { m_calls.push_back("row device " + EventName(event)); }
  void AddBatteryRow(std::uint8_t status) override { m_calls.push_back("row battery " + Hex(status)); }
  void SetKeyboardParent(std::uintptr_t handle) override {
    m_calls.push_back("monitor keyboard parent " + std::to_string(handle));
  }
  void SetTouchPadParent(std::uintptr_t handle) override {
    m_calls.push_back("monitor touch-pad parent " + std::to_string(handle));
  }

 private:
  static std::string EventName(DeviceEvent event) {
    switch (event) {
      case DeviceEvent::PlugOut:
        return "plug-out";
      case DeviceEvent::PlugIn:
        return "plug-in";
      case DeviceEvent::StandardDevice:
        return "6001";
      case DeviceEvent::ElanDevice:
        return "6003";
      case DeviceEvent::Other:
        break;
    }
    return "other";
  }
  Calls& m_calls;
};

// The device and the window as one recording fake. The window's creation reaches the library as its
// WM_CREATE does, before Create returns; its destruction as WM_NCDESTROY.
class FakeWorld final : public CaptureDevicePort, public CaptureWindowPort, public MonitorFactoryPort {
 public:
  Calls calls;
  bool monitorSwitch = false;  // "TPMX"
  bool monitorCreates = true;
  std::unique_ptr<RecordingMonitor> monitor;
  CaptureLibrary* library = nullptr;
  bool elan = true;
  bool plain = true;
  bool readerStarts = true;
  bool readerEnded = false;
  bool deviceOpen = false;
  bool readerRunning = false;
  int readerId = 0;  // counts the readers started
  std::function<void()> duringStop;
  WindowHandle nextWindow = 0x100;
  std::vector<std::vector<std::uint8_t>> maskRequests;  // the bytes of each device-mask request
  std::vector<std::uint32_t> kept;  // codes the driver keeps past the bound: the port closes the handle
  bool handleClosed = false;        // closed by the port at a bound; Close ends what is left

  Calls Take() {
    Calls taken;
    taken.swap(calls);
    return taken;
  }

  std::optional<std::int32_t> Open() override {
    EXPECT_FALSE(deviceOpen) << "opened twice";
    if (!elan && !plain) {
      calls.push_back("open failed");
      return std::nullopt;
    }
    calls.push_back(elan ? "open elan" : "open plain");
    deviceOpen = true;
    return elan ? DEVICE_KIND_ELAN : DEVICE_KIND_STANDARD;
  }
  void Close() override {
    EXPECT_TRUE(deviceOpen) << "closed a device that is not open";
    EXPECT_FALSE(readerRunning) << "closed the device under a running reader";
    deviceOpen = false;
    handleClosed = false;
    calls.push_back("close");
  }
  RequestEnd Request(std::uint32_t code, std::span<std::uint8_t> buffer) override {
    EXPECT_TRUE(deviceOpen) << "request on a closed device";
    if (handleClosed) {
      calls.push_back(RequestName(code) + " on the handle closed at the bound");
      return RequestEnd::Failed;
    }
    if (std::ranges::find(kept, code) != kept.end()) {
      calls.push_back(RequestName(code) + " kept past the bound: handle closed");
      handleClosed = true;
      return RequestEnd::DeviceClosed;
    }
    calls.push_back(RequestName(code));
    if (code == IOCTL_CAPTURE_SET_DEVICE_MASK) maskRequests.emplace_back(buffer.begin(), buffer.end());
    if (code == IOCTL_CAPTURE_GET_FEATURE) buffer[kFeatureBatteryOffset] = 0x5A;
    return RequestEnd::Completed;
  }
  bool StartReader() override {
    EXPECT_FALSE(readerRunning) << "a second reader";
    calls.push_back(readerStarts ? "start reader" : "start reader failed");
    readerRunning = readerStarts;
    readerEnded = false;
    if (readerStarts) ++readerId;
    return readerStarts;
  }
  bool ReaderEnded() override { return readerEnded; }
  // The real stop waits for the reader's thread while serving messages sent to this thread: `duringStop`
  // runs in that wait, as such a message would.
  void StopReader() override {
    calls.push_back("stop reader");
    const int stopping = readerId;
    if (duringStop) {
      const auto hook = std::exchange(duringStop, nullptr);  // once: a nested stop waits without it
      hook();
    }
    EXPECT_EQ(readerId, stopping) << "a reader started inside the stop, which would take it down";
    readerRunning = false;
  }
  void WakeReader() override { calls.push_back("wake reader"); }

  void Create(std::int32_t parentKind) override {
    calls.push_back(parentKind == PARENT_TOUCHPAD ? "create touch-pad window" : "create keyboard window");
    library->OnWindowCreated(nextWindow++);
  }
  void Destroy(WindowHandle window) override {
    calls.push_back("destroy window");
    library->OnWindowDestroyed(window);
  }
  void PostStartRows(WindowHandle /*window*/) override { calls.push_back("post start rows"); }
  void PostKeyEvent(WindowHandle parent, std::uint8_t code, std::uint8_t state) override {
    calls.push_back("to " + std::to_string(parent) + " " + testing::Post(code, state));
  }

  bool MonitorSwitchOn() override {
    calls.push_back("read TPMX");
    return monitorSwitch;
  }
  MonitorPort* CreateMonitor() override {
    EXPECT_EQ(monitor, nullptr) << "a second monitor";
    calls.push_back(monitorCreates ? "create monitor" : "create monitor failed");
    if (monitorCreates) monitor = std::make_unique<RecordingMonitor>(calls);
    return monitor.get();
  }
  void DestroyMonitor() override {
    EXPECT_FALSE(readerRunning) << "the monitor went while the reader could still add rows";
    calls.push_back("destroy monitor");
    monitor.reset();
  }
};

struct Library {
  FakeWorld world;
  RecordingPorts engine;                    // keys and timers of the action engine
  std::unique_ptr<CaptureLibrary> library;  // its ring is 128 KB: off the stack
  Library() : library(std::make_unique<CaptureLibrary>(world, world, world, engine, engine)) {
    world.library = library.get();
  }
  CaptureLibrary* operator->() { return library.get(); }

  // What the reader does with one batch: publish it in a slot and post each record's address.
  std::vector<std::uintptr_t> ReadBatch(std::size_t slot, std::initializer_list<CaptureRecordBytes> records) {
    BatchRing& ring = library->Ring();
    const auto bytes =
        EncodeCaptureBatch(static_cast<std::int32_t>(records.size()), std::vector<CaptureRecordBytes>(records));
    std::copy(bytes.begin(), bytes.end(), ring.Slot(slot).begin());
    ring.Publish(slot, static_cast<std::uint32_t>(records.size()));
    std::vector<std::uintptr_t> posted;
    for (std::size_t i = 0; i < records.size(); ++i) posted.push_back(ring.RecordAddress(slot, i));
    return posted;
  }
  void Attach() {
    library->Init();
    library->SetParentHWND(7);
    world.Take();
  }
};

// With a capture window the start's monitor rows are posted to it; without one they are due at once.
const Calls kOpenAndRead{"open elan", "request MODE_SPECIAL", "post start rows", "start reader"};
const Calls kOpenAndReadWithoutWindow{"open elan", "request MODE_SPECIAL", "start reader"};
const Calls kCreateKeyboardWindow{"create keyboard window", "read TPMX"};

TEST(CaptureLibrary, InitAloneOpensNothingAndTheWindowOpensTheDevice) {
  Library lib;
  lib->Init();
  EXPECT_EQ(lib.world.Take(), Calls{});
  EXPECT_EQ(lib->FunctionKeyMode(), MODE_SPECIAL);
  lib->SetParentHWND(7);
  EXPECT_EQ(lib.world.Take(), Seq(kCreateKeyboardWindow, kOpenAndRead));
  EXPECT_EQ(lib->CaptureWindow(), 0x100U);
  EXPECT_EQ(lib->KeyboardParent(), 7U);
  EXPECT_EQ(lib->PendingDeviceKind(), DEVICE_KIND_ELAN);
}

TEST(CaptureLibrary, PlainDeviceWhenTheElanOneIsMissingAndNothingWhenBothAre) {
  Library lib;
  lib.world.elan = false;
  lib->SetParentHWND(7);
  EXPECT_EQ(lib.world.Take(),
            Seq(kCreateKeyboardWindow, "open plain", "request MODE_SPECIAL", "post start rows", "start reader"));
  EXPECT_EQ(lib->PendingDeviceKind(), DEVICE_KIND_STANDARD);

  Library none;
  none.world.elan = none.world.plain = false;
  none->SetParentHWND(7);
  none->OnDeviceChange();
  EXPECT_EQ(none.world.Take(), Seq(kCreateKeyboardWindow, "open failed", "open failed"));
  EXPECT_FALSE(none->DeviceOpen());
}

TEST(CaptureLibrary, InitAfterAKeyboardCloseReopensBeforeAnyWindowExists) {
  Library lib;
  lib.Attach();
  lib->SetFunctionKeyMode(MODE_STANDARD);
  lib->Close();
  lib.world.Take();
  lib->Init();
  EXPECT_EQ(lib.world.Take(), kOpenAndReadWithoutWindow) << "the mode Init set is the one sent";
  EXPECT_EQ(lib->CaptureWindow(), 0U);
  lib->SetParentHWND(7);
  EXPECT_EQ(lib.world.Take(), kCreateKeyboardWindow) << "no second open or reader";
}

TEST(CaptureLibrary, SecondParentCallMakesNoSecondWindowOpenOrReader) {
  Library lib;
  lib.Attach();
  lib->SetParentHWND(8);
  lib->SetParentWindow(9);
  EXPECT_EQ(lib.world.Take(), Calls{});
  EXPECT_EQ(lib->KeyboardParent(), 8U);
  EXPECT_EQ(lib->TouchPadParent(), 9U);
  EXPECT_EQ(lib->ParentKind(), PARENT_TOUCHPAD);
}

TEST(CaptureLibrary, TouchPadParentAloneReadsButDropsRecordsAndSendsNoReleaseAtClose) {
  Library lib;
  lib->SetParentWindow(9);
  EXPECT_EQ(lib.world.Take(), Seq("create touch-pad window", "read TPMX", kOpenAndRead));
  const auto posted = lib.ReadBatch(0, {KeyboardRecord({3})});
  ASSERT_TRUE(lib->Ring().BeginWait(0));  // the reader waits for slot 0
  lib->OnRecordPosted(posted[0]);
  lib->Ring().EndWait();
  EXPECT_EQ(lib.world.Take(), Calls{"wake reader"}) << "dropped, and released for the reader";
  EXPECT_TRUE(lib->Ring().SlotFree(0));
  EXPECT_EQ(lib.engine.Take(), Calls{}) << "no key handling";

  lib->Close();
  EXPECT_EQ(lib.world.Take(), (Calls{"stop reader", "close", "destroy window"}));
  lib->Init();
  EXPECT_EQ(lib.world.Take(), Calls{}) << "a touch-pad host's Init opens nothing";
}

TEST(CaptureLibrary, CloseReleasesThenStopsTheReaderThenClosesTheWindowAndASecondCloseDoesNothing) {
  Library lib;
  lib.Attach();
  lib.ReadBatch(4, {KeyboardRecord({1})});
  lib->Close();
  EXPECT_EQ(lib.world.Take(), (Calls{"request MODE_RELEASE", "stop reader", "close", "destroy window"}));
  EXPECT_EQ(lib->FunctionKeyMode(), MODE_RELEASED);
  EXPECT_EQ(lib->CaptureWindow(), 0U);
  EXPECT_TRUE(lib->Ring().SlotFree(4)) << "the ring is reset";

  lib->SetFunctionKeyMode(MODE_SPECIAL);
  lib->Close();
  EXPECT_EQ(lib.world.Take(), Calls{}) << "nothing left to close, no request on a closed device";
  EXPECT_EQ(lib->FunctionKeyMode(), MODE_RELEASED);
  EXPECT_EQ(lib->KeyboardParent(), 7U) << "the parent survives a close";
}

TEST(CaptureLibrary, ModeRequestsOnlyWhileTheDeviceIsOpenAndOnlyForKnownModes) {
  Library lib;
  lib->SetFunctionKeyMode(MODE_STANDARD);
  EXPECT_EQ(lib.world.Take(), Calls{});
  lib.Attach();
  for (const std::int32_t mode : {MODE_STANDARD, MODE_SPECIAL, MODE_RELEASED, 5, -1}) lib->SetFunctionKeyMode(mode);
  EXPECT_EQ(lib.world.Take(), (Calls{"request MODE_STANDARD", "request MODE_SPECIAL", "request MODE_RELEASE"}));
  EXPECT_EQ(lib->FunctionKeyMode(), -1);
}

// Whatever the order of mode changes and device (re)starts, the last mode request is the current mode:
// the start's request comes from the same thread as every other.
TEST(CaptureLibrary, LastModeRequestIsTheCurrentModeInEveryOrder) {
  enum Step { kModeStandard, kModeSpecial, kDeviceChange, kReaderEnds };
  const std::vector<std::vector<Step>> orders{
      {kModeStandard, kDeviceChange},
      {kDeviceChange, kModeStandard},
      {kDeviceChange, kModeStandard, kReaderEnds, kDeviceChange},
      {kDeviceChange, kReaderEnds, kModeStandard, kDeviceChange},
      {kDeviceChange, kReaderEnds, kDeviceChange, kModeStandard, kModeSpecial},
      {kModeSpecial, kDeviceChange, kModeStandard, kDeviceChange},
  };
  for (const auto& order : orders) {
    Library lib;
    lib.world.elan = lib.world.plain = false;
    lib->Init();
    lib->SetParentHWND(7);
    lib.world.elan = true;
    for (const Step step : order) {
      if (step == kModeStandard) lib->SetFunctionKeyMode(MODE_STANDARD);
      if (step == kModeSpecial) lib->SetFunctionKeyMode(MODE_SPECIAL);
      if (step == kDeviceChange) lib->OnDeviceChange();
      if (step == kReaderEnds) {
        lib.world.readerEnded = true;
        lib->OnReaderEnded();
      }
    }
    std::string last;
    for (const auto& call : lib.world.calls) {
      if (call.starts_with("request MODE_")) last = call;
    }
    EXPECT_EQ(last, lib->FunctionKeyMode() == MODE_STANDARD ? "request MODE_STANDARD" : "request MODE_SPECIAL")
        << "order #" << (&order - orders.data());
  }
}

// The reader ends on its own (the device went away) and a device change may come before or after its
// end is handled: in every order the device ends up open with a running reader, or closed.
TEST(CaptureLibrary, ReaderEndRaceNeverLeavesAnOpenDeviceWithoutAReader) {
  struct Case {
    const char* name;
    bool changeBeforeEnd;  // a device change while the reader still ran
    bool changeAfterEnd;   // a device change after the reader ended, before its end message
    bool endMessage;       // the reader's end message is handled
    Calls expected;
  };
  const Calls reap{"stop reader", "close"};
  const std::vector<Case> cases{
      {"end handled, no device change", false, false, true, reap},
      {"device change first, then the end", true, false, true, Seq(reap, kOpenAndRead)},
      {"end first, device change before its message", false, true, true, Seq(reap, kOpenAndRead)},
      {"both", true, true, true, Seq(reap, kOpenAndRead)},
      {"end message never comes (no window)", false, true, false, Seq(reap, kOpenAndRead)},
  };
  for (const Case& c : cases) {
    Library lib;
    lib.Attach();
    if (c.changeBeforeEnd) lib->OnDeviceChange();
    lib.world.readerEnded = true;
    if (c.changeAfterEnd) lib->OnDeviceChange();
    if (c.endMessage) lib->OnReaderEnded();
    EXPECT_EQ(lib.world.Take(), c.expected) << c.name;
    EXPECT_EQ(lib.world.deviceOpen, lib.world.readerRunning) << c.name;
    EXPECT_EQ(lib->DeviceOpen(), lib.world.deviceOpen) << c.name;
  }
}

TEST(CaptureLibrary, EndMessageFromSomeoneElseChangesNothing) {
  Library lib;
  lib.Attach();
  lib->OnReaderEnded();
  EXPECT_EQ(lib.world.Take(), Calls{});
  EXPECT_TRUE(lib->DeviceOpen());
}

TEST(CaptureLibrary, ReaderThatCannotStartGivesTheDeviceBackAndTheNextChangeRetries) {
  Library lib;
  lib.world.readerStarts = false;
  lib->SetParentHWND(7);
  EXPECT_EQ(lib.world.Take(), Seq(kCreateKeyboardWindow, "open elan", "request MODE_SPECIAL", "post start rows",
                                  "start reader failed", "stop reader", "close"));
  EXPECT_FALSE(lib->DeviceOpen());
  lib.world.readerStarts = true;
  lib->OnDeviceChange();
  EXPECT_EQ(lib.world.Take(), kOpenAndRead);
}

TEST(CaptureLibrary, WindowDestroyedFromOutsideIsForgottenAndTheNextParentCallMakesANewOne) {
  Library lib;
  lib.Attach();
  lib.ReadBatch(0, {KeyboardRecord({1})});
  lib->OnWindowDestroyed(0x999);  // not ours
  EXPECT_EQ(lib->CaptureWindow(), 0x100U);
  lib->OnWindowDestroyed(0x100);  // WM_CLOSE from another program
  EXPECT_EQ(lib->CaptureWindow(), 0U);
  EXPECT_TRUE(lib->Ring().SlotFree(0)) << "its queued records died with it";
  EXPECT_EQ(lib.world.Take(), Calls{"wake reader"});

  lib->SetParentHWND(7);
  EXPECT_EQ(lib.world.Take(), kCreateKeyboardWindow) << "the device stays open and read";
  EXPECT_EQ(lib->CaptureWindow(), 0x101U);
  lib->OnWindowDestroyed(0x101);
  lib->Close();
  EXPECT_EQ(lib.world.Take(), (Calls{"wake reader", "request MODE_RELEASE", "stop reader", "close"}))
      << "nothing is sent to the dead window";
}

// F3 down, F3 up, F5 down in one batch, with the first record posted again (by anyone) after it was
// handled: every genuine record is handled once and in order; F5 is not lost.
TEST(CaptureLibrary, ReplayedRecordBetweenTheRecordsOfABatchIsDropped) {
  Library lib;
  lib.Attach();
  const auto posted = lib.ReadBatch(0, {KeyboardRecord({3}), KeyboardRecord({}), KeyboardRecord({5})});
  lib->OnRecordPosted(posted[0]);
  lib->OnRecordPosted(posted[0]);
  lib->OnRecordPosted(posted[1]);
  lib->OnRecordPosted(posted[0]);
  lib->OnRecordPosted(posted[2]);
  lib->OnRecordPosted(posted[2]);
  EXPECT_EQ(lib.world.Take(), (Calls{"to 7 post 0x3C 1", "to 7 post 0x3C 0", "to 7 post 0x3E 1"}))
      << "the reader does not wait: no wake-up";
}

// The reader is woken by the record that frees the slot it waits for, and by no other; a reader that
// does not wait is not woken (an event set per batch costs a trip to the kernel on every key).
TEST(CaptureLibrary, TheReaderIsWokenOnlyWhenItWaitsForTheSlotThatWasFreed) {
  Library lib;
  lib.Attach();
  const auto first = lib.ReadBatch(0, {KeyboardRecord({3}), KeyboardRecord({})});
  const auto second = lib.ReadBatch(1, {KeyboardRecord({3}), KeyboardRecord({})});
  lib->OnRecordPosted(first[0]);
  lib->OnRecordPosted(first[1]);
  EXPECT_EQ(lib.world.Take(), (Calls{"to 7 post 0x3C 1", "to 7 post 0x3C 0"}));
  ASSERT_TRUE(lib->Ring().BeginWait(1));
  lib->OnRecordPosted(second[0]);
  EXPECT_EQ(lib.world.Take(), (Calls{"to 7 post 0x3C 1"})) << "slot 1 is still taken";
  lib->OnRecordPosted(second[1]);
  EXPECT_EQ(lib.world.Take(), (Calls{"to 7 post 0x3C 0", "wake reader"}));
  lib->Ring().EndWait();
}

TEST(CaptureLibrary, BatteryQueryOnlyWithAnOpenDevice) {
  Library lib;
  EXPECT_EQ(lib->QueryFeatureReport(), 0);
  EXPECT_EQ(lib.world.Take(), Calls{});
  lib.Attach();
  EXPECT_EQ(lib->QueryFeatureReport(), 0x5A);
  EXPECT_EQ(lib.world.Take(), Calls{"request GET_FEATURE"});
}

TEST(CaptureLibrary, MonitorAtEveryWindowCreationWhenAskedWithItsRowsInOrder) {
  Library lib;
  lib.world.monitorSwitch = true;
  lib.world.elan = false;
  lib->Init();
  lib->SetParentHWND(7);
  EXPECT_EQ(lib.world.Take(), Seq(kCreateKeyboardWindow, "create monitor", "open plain", "request MODE_SPECIAL",
                                  "post start rows", "start reader", "monitor keyboard parent 7"))
      << "the configuration is read before the device opens";
  lib->OnStartRows();
  lib->OnStartRows();
  EXPECT_EQ(lib.world.Take(), (Calls{"row device 6001", "row mode 0"}))
      << "after the parent call set the log's columns: the kind once, before the first mode";
  lib->SetFunctionKeyMode(MODE_STANDARD);
  lib->SetFunctionKeyMode(5);
  EXPECT_EQ(lib.world.Take(), (Calls{"request MODE_STANDARD", "row mode 1", "row mode 5"}));

  const auto posted = lib.ReadBatch(0, {KeyboardRecord({1, 2})});
  lib->SetFunctionKeyMode(MODE_SPECIAL);
  lib.world.Take();
  lib->OnRecordPosted(posted[0]);
  const std::uint8_t report[] = {0, 0, 0x3A, 0x3B, 0, 0, 0, 0};
  EXPECT_EQ(lib.world.Take(), (Calls{RawRow(report, MODE_SPECIAL), PostRow(0x3A, 1), "to 7 post 0x3A 1",
                                     PostRow(0x3B, 1), "to 7 post 0x3B 1"}));

  lib->OnPlugEvent(STATUS_DEVICE_PLUG_OUT);
  lib->OnPlugEvent(STATUS_DEVICE_PLUG_IN);
  lib->OnBlockForwarded(std::vector<std::uint8_t>(5, 0x11));
  EXPECT_EQ(lib->QueryFeatureReport(), 0x5A);
  lib->SetParentWindow(9);
  EXPECT_EQ(lib.world.Take(), (Calls{"row device plug-out", "row device plug-in", "row touch 5 bytes",
                                     "request GET_FEATURE", "row battery 0x5A", "monitor touch-pad parent 9"}));

  lib->SetParentHWND(7);
  lib.world.Take();
  lib->Close();
  EXPECT_EQ(lib.world.Take(),
            (Calls{"request MODE_RELEASE", "row mode 2", "stop reader", "close", "destroy window", "destroy monitor"}))
      << "the last row is the index-only mode row; the monitor goes after the reader";
  EXPECT_EQ(lib->Monitor(), nullptr);

  lib->Init();
  lib->SetParentHWND(7);
  EXPECT_EQ(lib.world.Take(), Seq("open plain", "request MODE_SPECIAL", "start reader", kCreateKeyboardWindow,
                                  "create monitor", "monitor keyboard parent 7"))
      << "a new monitor at the next attach; the device opened before it existed";
}

TEST(CaptureLibrary, NoMonitorWithoutTheSwitchOrWhenItCannotBeMadeAndNoRowsThen) {
  for (const bool creates : {true, false}) {
    Library lib;
    lib.world.monitorSwitch = !creates;
    lib.world.monitorCreates = creates;
    lib->SetParentHWND(7);
    lib->OnPlugEvent(STATUS_DEVICE_PLUG_IN);
    lib->Close();
    for (const auto& call : lib.world.calls) EXPECT_FALSE(call.starts_with("row")) << call;
    EXPECT_EQ(std::count(lib.world.calls.begin(), lib.world.calls.end(), "destroy monitor"), 0);
    EXPECT_EQ(lib->PendingDeviceKind(), DEVICE_KIND_ELAN) << "kept for a monitor that never came";
  }
}

TEST(CaptureLibrary, DeviceMaskSendsOneRequestPerEntryOnlyWhileTheDeviceIsOpen) {
  Library lib;
  ASSERT_EQ(lib->Devices().Add(L"pad", L"04F3", L"3052"), DeviceAddResult::Added);
  ASSERT_EQ(lib->Devices().Add(L"kbd", L"1A2B", L"3C4D"), DeviceAddResult::Added);
  lib->SetMouseMask(1);
  EXPECT_EQ(lib.world.Take(), Calls{}) << "device closed";
  lib.Attach();
  lib->SetMouseMask(1);
  EXPECT_EQ(lib.world.Take(), (Calls{"request " + std::to_string(IOCTL_CAPTURE_SET_DEVICE_MASK),
                                     "request " + std::to_string(IOCTL_CAPTURE_SET_DEVICE_MASK)}));
  lib->Devices().Del(0);
  lib->Devices().Del(0);
  lib->SetMouseMask(0);
  EXPECT_EQ(lib.world.Take(), Calls{}) << "empty table";
}

// The export's byte is a flag: any non-zero byte masks, zero unmasks, as the monitor's X and O do.
TEST(CaptureLibrary, AnyNonZeroMaskByteMasksAndZeroUnmasks) {
  Library lib;
  ASSERT_EQ(lib->Devices().Add(L"pad", L"04F3", L"3052"), DeviceAddResult::Added);
  lib.Attach();
  for (const std::uint8_t byte : {std::uint8_t{1}, std::uint8_t{0x80}, std::uint8_t{0}}) {
    lib.world.maskRequests.clear();
    lib->SetMouseMask(byte);
    ASSERT_EQ(lib.world.maskRequests.size(), 1U);
    const auto expected = EncodeDeviceMaskRequest(0x3052, 0x04F3, byte);
    EXPECT_EQ(lib.world.maskRequests[0], std::vector<std::uint8_t>(expected.begin(), expected.end())) << int{byte};
  }
}

// A driver that keeps a request of the user-interface thread past the bound: the port has closed the
// handle (capture/driver_wait.h), so the library gives the device up at once, stopping the reader, and
// the next device change opens it again. A close goes on with its stop and window.
TEST(CaptureLibrary, RequestKeptPastTheBoundGivesTheDeviceUpUntilADeviceChange) {
  const std::string kept = " kept past the bound: handle closed";
  const std::string mask = "request " + std::to_string(IOCTL_CAPTURE_SET_DEVICE_MASK);
  struct Row {
    const char* name;
    std::uint32_t code;  // the request the driver keeps
    std::function<void(CaptureLibrary&)> call;
    Calls expected;
    Calls afterDeviceChange;  // a device change afterwards opens the device again, or nothing
  };
  const std::vector<Row> rows{
      {"mode change", IOCTL_CAPTURE_MODE_STANDARD, [](CaptureLibrary& l) { l.SetFunctionKeyMode(MODE_STANDARD); },
       Calls{"request MODE_STANDARD" + kept, "stop reader", "close"},
       Calls{"open elan", "request MODE_STANDARD", "post start rows", "start reader"}},
      {"release of a close", IOCTL_CAPTURE_MODE_RELEASE, [](CaptureLibrary& l) { l.Close(); },
       Calls{"request MODE_RELEASE" + kept, "stop reader", "close", "destroy window"}, Calls{}},
      {"mode at a reopen", IOCTL_CAPTURE_MODE_SPECIAL,
       [](CaptureLibrary& l) {
         l.Close();
         l.Init();
       },
       Calls{"request MODE_RELEASE", "stop reader", "close", "destroy window", "open elan",
             "request MODE_SPECIAL" + kept, "stop reader", "close"},
       kOpenAndReadWithoutWindow},
      {"first of two masks", IOCTL_CAPTURE_SET_DEVICE_MASK, [](CaptureLibrary& l) { l.SetMouseMask(1); },
       Calls{mask + kept, "stop reader", "close"}, kOpenAndRead},
      {"battery", IOCTL_CAPTURE_GET_FEATURE, [](CaptureLibrary& l) { EXPECT_EQ(l.QueryFeatureReport(), 0); },
       Calls{"request GET_FEATURE" + kept, "stop reader", "close"}, kOpenAndRead},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Library lib;
    ASSERT_EQ(lib->Devices().Add(L"pad", L"04F3", L"3052"), DeviceAddResult::Added);
    ASSERT_EQ(lib->Devices().Add(L"kbd", L"1A2B", L"3C4D"), DeviceAddResult::Added);
    lib.Attach();
    lib.world.kept = {row.code};
    row.call(*lib.library);
    EXPECT_EQ(lib.world.Take(), row.expected);
    EXPECT_FALSE(lib->DeviceOpen());
    EXPECT_FALSE(lib.world.deviceOpen);
    EXPECT_FALSE(lib.world.readerRunning);
    lib.world.kept.clear();
    lib->OnDeviceChange();
    EXPECT_EQ(lib.world.Take(), row.afterDeviceChange);
  }
}

// Every call from outside that a message sent during the stop's wait can make: the exports, the
// capture window's device change and reader end, and the monitor's buttons.
struct NestedCall {
  const char* name;
  std::function<void(CaptureLibrary&)> call;
};
const std::vector<NestedCall> kNestedCalls{
    {"Init", [](CaptureLibrary& l) { l.Init(); }},
    {"SetParentHWND", [](CaptureLibrary& l) { l.SetParentHWND(8); }},
    {"SetParentWindow", [](CaptureLibrary& l) { l.SetParentWindow(9); }},
    {"SetFunctionKeyMode special", [](CaptureLibrary& l) { l.SetFunctionKeyMode(MODE_SPECIAL); }},
    {"SetFunctionKeyMode standard", [](CaptureLibrary& l) { l.SetFunctionKeyMode(MODE_STANDARD); }},
    {"SetMouseMask", [](CaptureLibrary& l) { l.SetMouseMask(1); }},
    {"Close", [](CaptureLibrary& l) { l.Close(); }},
    {"device change", [](CaptureLibrary& l) { l.OnDeviceChange(); }},
    {"reader end", [](CaptureLibrary& l) { l.OnReaderEnded(); }},
    {"battery button", [](CaptureLibrary& l) { EXPECT_EQ(l.QueryFeatureReport(), 0); }},
    {"X button", [](CaptureLibrary& l) { l.SetDeviceMask(true); }},
};

// Inside Huxel_Close's wait for the reader, every nested call is refused: the release stays the last
// mode request and the last mode, the device stays closed, the stop takes down only its own reader.
TEST(CaptureLibrary, EveryCallInsideTheClosesStopIsRefused) {
  for (const NestedCall& nested : kNestedCalls) {
    Library lib;
    ASSERT_EQ(lib->Devices().Add(L"pad", L"04F3", L"3052"), DeviceAddResult::Added);
    lib.Attach();
    lib.world.readerEnded = true;  // the reader has just ended, as it does while the stop waits for it
    lib.world.duringStop = [&] { nested.call(*lib.library); };
    lib->Close();
    EXPECT_EQ(lib.world.Take(), (Calls{"request MODE_RELEASE", "stop reader", "close", "destroy window"}))
        << nested.name;
    EXPECT_EQ(lib->FunctionKeyMode(), MODE_RELEASED) << nested.name;
    EXPECT_FALSE(lib->DeviceOpen()) << nested.name;
    EXPECT_FALSE(lib.world.deviceOpen) << nested.name;
    EXPECT_FALSE(lib.world.readerRunning) << nested.name;
    EXPECT_EQ(lib->CaptureWindow(), 0U) << nested.name;
    lib->Init();
    EXPECT_EQ(lib.world.Take(), kOpenAndReadWithoutWindow) << nested.name << ": the library works on";
  }
}

// Inside the stop of a reader that ended on its own (the device went away), every nested call is
// carried out once the stop is over, on a library in a defined state: no reader started inside the
// stop, and the device ends open exactly when a reader runs.
TEST(CaptureLibrary, EveryCallInsideAReadersStopIsCarriedOutAfterIt) {
  const Calls reap{"stop reader", "close"};
  const std::vector<Calls> expected{
      Seq(reap, kOpenAndRead),  // Init reopens for a keyboard host
      reap,                     // SetParentHWND: the window exists
      reap,                     // SetParentWindow
      reap,                     // SetFunctionKeyMode special: no device, nothing to send
      reap,                     // SetFunctionKeyMode standard
      reap,                     // SetMouseMask
      Seq("stop reader", "request MODE_RELEASE", "close", "destroy window"),               // Close: the release at once
      Seq(reap, "open elan", "request MODE_STANDARD", "post start rows", "start reader"),  // device change
      reap,  // reader end: nothing left to end
      reap,  // battery button
      reap,  // X button
  };
  ASSERT_EQ(expected.size(), kNestedCalls.size());
  for (std::size_t i = 0; i < kNestedCalls.size(); ++i) {
    const NestedCall& nested = kNestedCalls[i];
    Library lib;
    ASSERT_EQ(lib->Devices().Add(L"pad", L"04F3", L"3052"), DeviceAddResult::Added);
    lib.Attach();
    lib->SetFunctionKeyMode(MODE_STANDARD);
    lib.world.Take();
    lib.world.readerEnded = true;
    lib.world.duringStop = [&] { nested.call(*lib.library); };
    lib->OnReaderEnded();
    EXPECT_EQ(lib.world.Take(), expected[i]) << nested.name;
    EXPECT_EQ(lib.world.deviceOpen, lib.world.readerRunning) << nested.name;
    EXPECT_EQ(lib->DeviceOpen(), lib.world.deviceOpen) << nested.name;
  }
}

// The mode a nested call sets is stored at once: the reopen after the stop sends the last one only.
TEST(CaptureLibrary, LastModeInsideAStopIsTheOneTheReopenSends) {
  Library lib;
  lib.Attach();
  lib.world.readerEnded = true;
  lib.world.duringStop = [&] {
    lib->SetFunctionKeyMode(MODE_STANDARD);
    lib->OnDeviceChange();
    lib->OnDeviceChange();  // one reopen for a burst
    lib->SetFunctionKeyMode(MODE_SPECIAL);
  };
  lib->OnReaderEnded();
  EXPECT_EQ(lib.world.Take(), Seq("stop reader", "close", kOpenAndRead));
  EXPECT_EQ(lib->FunctionKeyMode(), MODE_SPECIAL);
}

// Masks inside a stop wait as one: the request sent once the device is back carries the last mask's
// bytes, not the first one's.
TEST(CaptureLibrary, LastMaskInsideAStopIsTheOneSentAfterIt) {
  for (const std::uint8_t last : {std::uint8_t{0}, std::uint8_t{1}}) {
    Library lib;
    ASSERT_EQ(lib->Devices().Add(L"pad", L"04F3", L"3052"), DeviceAddResult::Added);
    lib.Attach();
    lib.world.readerEnded = true;
    lib.world.duringStop = [&] {
      lib->OnDeviceChange();  // the device is back: it reopens after the stop
      lib->SetMouseMask(static_cast<std::uint8_t>(1 - last));
      lib->SetMouseMask(0x80);
      lib->SetMouseMask(last);
    };
    lib->OnReaderEnded();
    EXPECT_EQ(lib.world.Take(),
              Seq("stop reader", "close", kOpenAndRead, "request " + std::to_string(IOCTL_CAPTURE_SET_DEVICE_MASK)));
    ASSERT_EQ(lib.world.maskRequests.size(), 1U);
    const auto expected = EncodeDeviceMaskRequest(0x3052, 0x04F3, last);
    EXPECT_EQ(lib.world.maskRequests[0], std::vector<std::uint8_t>(expected.begin(), expected.end()))
        << "last mask " << int{last};
  }
}

// The stops that can meet a nested close: a reader's end (the device went away), a device change and
// an Init that find the reader ended. The close sends its release before it returns (a host ending
// with its session may be gone right after), and nothing that comes after it, or waited with it,
// opens the device or starts a reader: the release stays the driver's last mode request.
TEST(CaptureLibrary, CloseInsideAStopReleasesAtOnceAndNothingOpensAfterIt) {
  struct Outer {
    const char* name;
    std::function<void(CaptureLibrary&)> call;
  };
  const std::vector<Outer> outers{
      {"reader end", [](CaptureLibrary& l) { l.OnReaderEnded(); }},
      {"device change", [](CaptureLibrary& l) { l.OnDeviceChange(); }},
      {"Init", [](CaptureLibrary& l) { l.Init(); }},
  };
  struct After {
    const char* name;
    std::function<void(CaptureLibrary&)> call;
    std::int32_t mode;  // what the library holds at the end
  };
  const std::vector<After> afters{
      {"device change", [](CaptureLibrary& l) { l.OnDeviceChange(); }, MODE_RELEASED},
      {"reader end", [](CaptureLibrary& l) { l.OnReaderEnded(); }, MODE_RELEASED},
      {"mode call", [](CaptureLibrary& l) { l.SetFunctionKeyMode(MODE_STANDARD); }, MODE_STANDARD},
      {"mask", [](CaptureLibrary& l) { l.SetMouseMask(1); }, MODE_RELEASED},
      {"device change before the close",
       [](CaptureLibrary& l) {
         l.OnDeviceChange();
         l.Close();
       },
       MODE_RELEASED},
      // A console disconnect, reconnect and disconnect: the second close drops the attach between them.
      {"an attach and a second close",
       [](CaptureLibrary& l) {
         l.Init();
         l.SetParentHWND(8);
         l.Close();
       },
       MODE_RELEASED},
  };
  for (const Outer& outer : outers) {
    for (const After& after : afters) {
      SCOPED_TRACE(std::string(outer.name) + ", then " + after.name);
      Library lib;
      ASSERT_EQ(lib->Devices().Add(L"pad", L"04F3", L"3052"), DeviceAddResult::Added);
      lib.Attach();
      lib.world.readerEnded = true;
      Calls whenCloseReturned;
      lib.world.duringStop = [&] {
        lib->Close();
        whenCloseReturned = lib.world.calls;
        after.call(*lib.library);
        lib->OnDeviceChange();  // the broadcast that a vanished device's return brings
      };
      outer.call(*lib.library);
      EXPECT_EQ(whenCloseReturned, (Calls{"stop reader", "request MODE_RELEASE"}));
      EXPECT_EQ(lib.world.Take(), (Calls{"stop reader", "request MODE_RELEASE", "close", "destroy window"}));
      EXPECT_FALSE(lib.world.deviceOpen);
      EXPECT_FALSE(lib.world.readerRunning);
      EXPECT_EQ(lib->CaptureWindow(), 0U);
      EXPECT_EQ(lib->FunctionKeyMode(), after.mode);
      lib->OnDeviceChange();
      lib->OnReaderEnded();
      EXPECT_TRUE(lib.world.Take().empty()) << "a closed library opened the device";
    }
  }
}

// Closes inside one stop send the release once the first keyboard close comes, whatever closed before
// it: the driver's last mode request after a keyboard host's close is the release.
TEST(CaptureLibrary, EveryKeyboardCloseInsideAStopReleases) {
  struct Row {
    const char* name;
    bool touchPadHost;  // attached with the touch-pad parent call before the stop
    std::function<void(CaptureLibrary&)> insideTheStop;
    Calls expected;
  };
  const Calls closedWithRelease{"stop reader", "request MODE_RELEASE", "close", "destroy window"};
  const Calls closedWithoutRelease{"stop reader", "close", "destroy window"};
  const std::vector<Row> rows{
      {"touch-pad close, keyboard attach, keyboard close", true,
       [](CaptureLibrary& l) {
         l.Close();
         l.SetParentHWND(7);
         l.Close();
       },
       closedWithRelease},
      {"keyboard close twice", false,
       [](CaptureLibrary& l) {
         l.Close();
         l.Close();
       },
       closedWithRelease},
      {"keyboard close, touch-pad attach, touch-pad close", false,
       [](CaptureLibrary& l) {
         l.Close();
         l.SetParentWindow(9);
         l.Close();
       },
       closedWithRelease},
      {"touch-pad close twice", true,
       [](CaptureLibrary& l) {
         l.Close();
         l.Close();
       },
       closedWithoutRelease},
  };
  for (const Row& row : rows) {
    Library lib;
    if (row.touchPadHost) {
      lib->SetParentWindow(9);
    } else {
      lib->Init();
      lib->SetParentHWND(7);
    }
    lib.world.Take();
    lib.world.readerEnded = true;
    lib.world.duringStop = [&] { row.insideTheStop(*lib.library); };
    lib->OnReaderEnded();
    EXPECT_EQ(lib.world.Take(), row.expected) << row.name;
    EXPECT_FALSE(lib.world.deviceOpen) << row.name;
  }
}

// A host that closes and attaches again inside one stop (a console disconnect and reconnect) is
// carried out in that order once the stop ends: the device reopens for the new attach.
TEST(CaptureLibrary, CloseThenAttachInsideAStopReopensAfterIt) {
  Library lib;
  lib.Attach();
  lib.world.readerEnded = true;
  lib.world.duringStop = [&] {
    lib->Close();
    lib->Init();
    lib->SetParentHWND(8);
  };
  lib->OnReaderEnded();
  EXPECT_EQ(lib.world.Take(), Seq("stop reader", "request MODE_RELEASE", "close", "destroy window",
                                  kOpenAndReadWithoutWindow, kCreateKeyboardWindow));
  EXPECT_TRUE(lib->DeviceOpen());
  EXPECT_TRUE(lib.world.readerRunning);
  EXPECT_NE(lib->CaptureWindow(), 0U);
  EXPECT_EQ(lib->KeyboardParent(), 8U);
  EXPECT_EQ(lib->FunctionKeyMode(), MODE_SPECIAL);
}

// Thousands of calls inside one stop wait as a handful, and none of the host's last words is lost:
// the last mode, one reopen for all device changes and reader ends, a final close.
TEST(CaptureLibrary, FloodInsideAStopStaysBoundedAndTheLastWordWins) {
  struct Case {
    const char* name;
    std::function<void(CaptureLibrary&)> flood;
    Calls expected;
    std::int32_t mode;
  };
  const std::vector<Case> cases{
      {"257 mode calls, the last standard",
       [](CaptureLibrary& l) {
         for (int i = 0; i < 257; ++i) l.SetFunctionKeyMode(i % 2 == 0 ? MODE_STANDARD : MODE_SPECIAL);
         l.OnDeviceChange();
       },
       Seq("stop reader", "close", "open elan", "request MODE_STANDARD", "post start rows", "start reader"),
       MODE_STANDARD},
      {"256 mode calls and device changes, then a close",
       [](CaptureLibrary& l) {
         for (int i = 0; i < 256; ++i) {
           l.SetFunctionKeyMode(i % 2);
           l.OnDeviceChange();
           l.SetMouseMask(static_cast<std::uint8_t>(i));
         }
         l.Close();
       },
       Calls{"stop reader", "request MODE_RELEASE", "close", "destroy window"}, MODE_RELEASED},
      {"a thousand device changes, reader ends and masks",
       [](CaptureLibrary& l) {
         for (int i = 0; i < 1000; ++i) {
           l.OnDeviceChange();
           l.OnReaderEnded();
           l.SetMouseMask(static_cast<std::uint8_t>(i % 2));
           l.Init();
           l.SetParentHWND(7);
         }
       },
       Seq("stop reader", "close", kOpenAndRead, "request " + std::to_string(IOCTL_CAPTURE_SET_DEVICE_MASK)),
       MODE_SPECIAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Library lib;
    ASSERT_EQ(lib->Devices().Add(L"pad", L"04F3", L"3052"), DeviceAddResult::Added);
    lib.Attach();
    lib.world.readerEnded = true;
    std::size_t waiting = 0;
    lib.world.duringStop = [&] {
      c.flood(*lib.library);
      waiting = lib->DeferredCalls();
    };
    lib->OnReaderEnded();
    EXPECT_LE(waiting, 6U) << "one of each kind of call at most";
    EXPECT_EQ(lib.world.Take(), c.expected);
    EXPECT_EQ(lib->FunctionKeyMode(), c.mode);
    EXPECT_EQ(lib.world.deviceOpen, lib.world.readerRunning);
  }
}

}  // namespace
}  // namespace huxel::testing
