// What the monitor dialog decides, through a fake view and an in-memory configuration file: when queued
// rows go into the log, what a parent call sets, what OK, Modify, Add and Del write or change.
#include "monitor/monitor_model.h"

#include <gtest/gtest.h>

#include "tests/support/log_view_fake.h"
#include "tests/support/profile_fake.h"

namespace huxel::testing {
namespace {

using Calls = std::vector<std::string>;

// Stands in for the dialog and records what the model asks of it. ShowParentHandle and
// InsertDevice change only the fields and add nothing to the call list, so expected call lists do
// not mention them; tests check the fields instead.
class FakeMonitorView final : public MonitorView {
 public:
  Calls calls;
  // Set to false to play a system that cannot create the timer.
  bool timerStarts = true;
  std::vector<std::wstring> deviceNames;
  std::wstring keyboardParent, touchPadParent;

  // Hands over the calls and leaves the list empty, so the next expectation sees just what
  // happened since.
  Calls Take() {
    Calls taken;
    taken.swap(calls);
    return taken;
  }

  bool StartFlushTimer() override {
    calls.emplace_back(timerStarts ? "start timer" : "start timer failed");
    return timerStarts;
  }
  void StopFlushTimer() override { calls.emplace_back("stop timer"); }
  void ShowParentHandle(ParentKind parent, const std::wstring& text) override {
    (parent == ParentKind::Keyboard ? keyboardParent : touchPadParent) = text;
  }
  // The position may equal the current count, which appends; anything larger would be an invalid
  // iterator.
  void InsertDevice(std::size_t at, const DeviceEntry& entry) override {
    deviceNames.insert(deviceNames.begin() + static_cast<std::ptrdiff_t>(at), std::wstring(entry.Name()));
  }
  void RemoveDevice(std::size_t at) override {
    calls.push_back("remove device " + std::to_string(at));
    deviceNames.erase(deviceNames.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void SizeDeviceColumns() override { calls.emplace_back("size devices"); }
  void EnableDel(bool enabled) override { calls.emplace_back(enabled ? "enable Del" : "disable Del"); }
  void Hide() override { calls.emplace_back("hide"); }
  // The path is narrowed one character at a time, which is enough for the plain ASCII path used
  // here.
  void ReportSaveFailure(const std::wstring& file, std::uint32_t systemError) override {
    calls.push_back("report " + std::string(file.begin(), file.end()) + " " + std::to_string(systemError));
  }
};

const std::wstring kPath = L"C:\\Tessel\\Huxel.ini";

// The model is declared last because it is built from the members above it; moving it up would
// hand it objects not yet constructed. The path comes through a lambda that reads the member when
// called, so a test can change the path after the model exists.
class MonitorModelTest : public ::testing::Test {
 protected:
  FakeMonitorView view;
  FakeLogView log;
  DeviceTable devices;
  FakeProfile profile;
  CBase64 encoder;
  std::optional<std::wstring> path = kPath;
  MonitorModel model{view, log, devices, profile, encoder, [this] { return path; }};
};

TEST_F(MonitorModelTest, TheFirstQueuedRowStartsTheTimerAndTheFlushStopsIt) {
  model.SetParent(ParentKind::Keyboard, 1);
  model.AddRow(ModeRow(0));
  // The log model's Queue returns true just for the first row after a flush, so this second row
  // must not start the timer again.
  model.AddRow(ModeRow(1));
  EXPECT_EQ(view.Take(), (Calls{"start timer"}));
  EXPECT_TRUE(log.rows.empty());
  model.FlushRows();
  EXPECT_EQ(view.Take(), (Calls{"stop timer"}));
  EXPECT_EQ(log.rows.size(), 2U);
  model.AddRow(ModeRow(0));
  EXPECT_EQ(view.Take(), (Calls{"start timer"})) << "due again after a flush";
}

TEST_F(MonitorModelTest, ARefitPutsTheQueuedRowsInThenFitsTheLogAndTheDeviceColumns) {
  model.SetParent(ParentKind::Keyboard, 1);
  model.AddRow(ModeRow(0));
  // Drops the calls made while setting up, so the checks below see the refit by itself.
  view.Take();
  log.Take();
  model.Refit();
  EXPECT_EQ(view.Take(), (Calls{"stop timer", "size devices"}));
  // The queued row goes in before the fit, so the columns are fitted with that row already in the
  // list. The flush also stops the timer, as there is nothing left for it to do.
  EXPECT_EQ(log.Take(), (Calls{"size column 1", "scroll to 0", "fit columns"}));
  EXPECT_EQ(log.rows.size(), 1U);
}

TEST_F(MonitorModelTest, WithoutATimerEveryRowGoesInAtOnce) {
  model.SetParent(ParentKind::Keyboard, 1);
  // Without a timer nothing would flush the queue later, so AddRow has to flush at once. The flush
  // asks for the timer to stop even though it never started.
  view.timerStarts = false;
  model.AddRow(ModeRow(0));
  EXPECT_EQ(view.Take(), (Calls{"start timer failed", "stop timer"}));
  EXPECT_EQ(log.rows.size(), 1U);
}

TEST_F(MonitorModelTest, AFullQueueGoesInAtOnce) {
  model.SetParent(ParentKind::Keyboard, 1);
  // Queues one row less than the limit; the next AddRow reaches it and flushes without waiting for
  // the timer, which keeps the queue bounded.
  for (std::size_t i = 0; i + 1 < kLogMaxQueuedRows; ++i) model.AddRow(ModeRow(0));
  EXPECT_TRUE(log.rows.empty());
  model.AddRow(ModeRow(0));
  EXPECT_EQ(log.rows.size(), kLogMaxQueuedRows);
  EXPECT_EQ(view.Take(), (Calls{"start timer", "stop timer"}));
}

TEST_F(MonitorModelTest, AParentCallSetsItsLayoutEmptiesTheLogAndShowsItsHandle) {
  struct Case {
    ParentKind parent;
    std::uintptr_t handle;
    std::size_t columns;
    std::wstring keyboardText, touchPadText;
  };
  // A handle is shown as eight hex digits of its low 32 bits, so 0xFFFFFFFF00ABCDEF appears as
  // 0x00ABCDEF.
  const Case cases[] = {
      {ParentKind::Keyboard, 0x1234, kKeyboardLogColumns.size(), L"0x00001234", L""},
      {ParentKind::TouchPad, 0xFFFFFFFF00ABCDEFULL, kTouchPadLogColumns.size(), L"", L"0x00ABCDEF"},
  };
  for (const Case& c : cases) {
    FakeMonitorView fresh;
    FakeLogView list;
    MonitorModel m{fresh, list, devices, profile, encoder, [] { return std::optional<std::wstring>(); }};
    // A first parent and a flushed row give the second call something to clear. When that call is
    // for the touch pad, the keyboard text has to stay at 0x00000007, since each parent has its
    // own field.
    m.SetParent(ParentKind::Keyboard, 7);
    m.AddRow(ModeRow(0));
    m.FlushRows();
    m.SetParent(c.parent, c.handle);
    EXPECT_EQ(list.columns.size(), c.columns);
    EXPECT_TRUE(list.rows.empty());
    EXPECT_EQ(fresh.keyboardParent, c.parent == ParentKind::Keyboard ? c.keyboardText : L"0x00000007");
    EXPECT_EQ(fresh.touchPadParent, c.touchPadText);
  }
  const std::size_t before = log.columns.size();
  model.SetLogColumns(3);
  EXPECT_EQ(log.columns.size(), before) << "not a layout: nothing changes";
}

TEST_F(MonitorModelTest, OkRewritesTheFileAndAnUncheckedBoxHidesTheDialog) {
  devices.Add(L"Pad", L"04F3", L"0001");
  // The keys are compared in sorted order, not in the order of writing, where TPMX comes first.
  struct Case {
    bool checked;
    bool hasPath;
    std::vector<std::wstring> keys;
    Calls viewCalls;
  };
  const Case cases[] = {
      {true, true, {L"Data0", L"RegUP", L"TPMX"}, {}},
      {false, true, {L"Data0", L"RegUP"}, {"hide"}},
      {false, false, {L"Stale"}, {"hide"}},  // no path: the file is left alone
  };
  for (const Case& c : cases) {
    profile.files.clear();
    // The stale key tells the cases apart: a rewrite removes it, and without a path it has to be
    // still there. The dialog hides in that case too, because having no path is not treated as a
    // failed save.
    profile.files[kPath][L"Setup"][L"Stale"] = L"1";
    path = c.hasPath ? std::optional<std::wstring>(kPath) : std::nullopt;
    model.Ok(c.checked, L"1", L"6");
    std::vector<std::wstring> keys;
    for (const auto& [key, value] : profile.Setup(kPath)) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.checked << c.hasPath;
    EXPECT_EQ(view.Take(), c.viewCalls);
    if (c.checked) {
      EXPECT_EQ(profile.Setup(kPath)[L"TPMX"], L"1");
    }
  }
}

TEST_F(MonitorModelTest, AnOkOrModifyThatCannotSaveIsReportedAndTheDialogStays) {
  devices.Add(L"Pad", L"04F3", L"0001");
  struct Case {
    const char* name;
    bool removeFails, eraseFails;
    std::wstring writeFailsFor;
    bool checked;
    Calls viewCalls;
  };
  // No case sets profile.error, so the 5 is the code the fake reports by default.
  const std::string report = "report C:\\Tessel\\Huxel.ini 5";
  const Case cases[] = {
      // A file that cannot be deleted but whose section goes is saved all the same.
      {"delete fails, erase works", true, false, L"", false, {"hide"}},
      {"read-only file, unchecked", true, true, L"", false, {report}},
      {"read-only file, checked", true, true, L"", true, {report}},
      {"TPMX not written", false, false, L"TPMX", true, {report}},
      {"a Data key not written", false, false, L"Data0", false, {report}},
      {"RegUP not written", false, false, L"RegUP", false, {report}},
  };
  // The profile is shared by all cases, so each one sets all three failure settings; otherwise one
  // case's failure would leak into the next.
  for (const Case& c : cases) {
    profile.files.clear();
    profile.removeFails = c.removeFails;
    profile.eraseFails = c.eraseFails;
    profile.writeFailsFor = c.writeFailsFor;
    model.Ok(c.checked, L"1", L"6");
    // A report without "hide" means the dialog stays open, even with the box unchecked.
    EXPECT_EQ(view.Take(), c.viewCalls) << c.name;
  }
  profile.removeFails = profile.eraseFails = false;
  profile.writeFailsFor = L"*";
  profile.error = 32;
  // Modify neither deletes nor erases, so this report can only come from its write, and the 32
  // shows that the error code is passed through.
  model.Modify(L"1", L"6");
  EXPECT_EQ(view.Take(), (Calls{"report C:\\Tessel\\Huxel.ini 32"}));
}

// The view is given just the file and an error number; the wording is put together here from the
// path and a reason already turned into text.
TEST(MonitorSaveFailure, TheMessageNamesTheFileAndTheReason) {
  EXPECT_EQ(SaveFailureText(L"C:\\Program Files\\Tessel\\Huxel.ini", L"Access denied."),
            L"The settings could not be saved to\nC:\\Program Files\\Tessel\\Huxel.ini\n\nAccess denied.");
}

TEST_F(MonitorModelTest, ModifyWritesOnlyTheUsageIntoTheFileAsItIs) {
  profile.files[kPath][L"Setup"][L"TPMX"] = L"1";
  model.Modify(L"1", L"6");
  // TPMX from before plus the new RegUP; a rewrite would have dropped the first.
  EXPECT_EQ(profile.Setup(kPath).size(), 2U);
  EXPECT_EQ(profile.Setup(kPath)[L"TPMX"], L"1");
  EXPECT_EQ(profile.Setup(kPath)[L"RegUP"], L"TQBRAEEAcwBBAEQAWQBBAA==");
}

TEST_F(MonitorModelTest, AddAndDelKeepTheListTheTableAndDelInStep) {
  model.ShowDevices();
  EXPECT_EQ(view.Take(), (Calls{"size devices", "disable Del"}));
  EXPECT_EQ(model.AddDevice(L"Pad", L"04F3", L"0001"), DeviceAddResult::Added);
  // Del is switched on when the table goes from empty to one entry; the second Add below therefore
  // sizes the columns but leaves the button alone.
  EXPECT_EQ(view.Take(), (Calls{"size devices", "enable Del"}));
  EXPECT_EQ(model.AddDevice(L"Mouse", L"1", L"2"), DeviceAddResult::Added);
  EXPECT_EQ(view.Take(), (Calls{"size devices"}));
  // The five-character id is refused by the table before the view is asked to insert, so list and
  // table cannot drift apart.
  EXPECT_EQ(model.AddDevice(L"Long", L"12345", L"1"), DeviceAddResult::IdTooLong);
  EXPECT_TRUE(view.Take().empty()) << "a refused entry changes nothing";
  EXPECT_EQ(view.deviceNames, (std::vector<std::wstring>{L"Pad", L"Mouse"}));
  model.DelDevice(std::nullopt);
  EXPECT_TRUE(view.Take().empty()) << "nothing without a selection";
  model.DelDevice(0);
  EXPECT_EQ(view.Take(), (Calls{"remove device 0"}));
  EXPECT_EQ(devices.Entries().front().Name(), L"Mouse");
  // The same index is removed from table and list. This takes the last entry, and the button is
  // disabled so that Del is not offered on an empty list.
  model.DelDevice(0);
  EXPECT_EQ(view.Take(), (Calls{"remove device 0", "disable Del"}));
  EXPECT_EQ(devices.DeviceCount(), 0);
}

TEST_F(MonitorModelTest, TheDeviceListOpensWithTheTableAndDelEnabledByIt) {
  devices.Add(L"Pad", L"04F3", L"0001");
  devices.Add(L"Mouse", L"1", L"2");
  // Entries already in the table are inserted in table order, the columns are sized once after
  // that, and the button follows the number of entries.
  model.ShowDevices();
  EXPECT_EQ(view.deviceNames, (std::vector<std::wstring>{L"Pad", L"Mouse"}));
  EXPECT_EQ(view.Take(), (Calls{"size devices", "enable Del"}));
}

}  // namespace
}  // namespace huxel::testing
