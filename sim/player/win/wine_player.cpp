#include "sim/player/win/wine_player.h"

#include <windows.h>
// after windows.h, which it needs
#include <wtsapi32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "capture/driver_protocol.h"
#include "sim/common/log_line.h"
#include "sim/common/notebook_logs.h"
#include "sim/common/win_process.h"
#include "sim/player/held_keys.h"
#include "sim/player/timeline_text.h"
#include "sim/player/win/library_host.h"
#include "sim/player/win/notebook_state.h"
#include "sim/player/win/observers.h"
#include "sim/player/win/screen_picture.h"
#include "sim/player/win/tessel_program.h"

namespace scenario::wine {
namespace {

using namespace std::chrono_literals;
using tessel::sim::MillisecondsNow;

constexpr double kPollMs = 10;
// After an action that should produce nothing, before one that follows at once: time for a wrong
// output to show itself in the right place.
constexpr double kQuietMs = 150;
// After the last action: time for late outputs, which would be extra.
constexpr double kFinalQuietMs = 400;
constexpr double kStartTimeoutMs = 30000;
constexpr double kOutputTimeoutMs = 10000;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

enum class Host { kTessel, kLibrary };

bool NeedsTessel(ActionKind kind) {
  switch (kind) {
    case ActionKind::kModeFile:
    case ActionKind::kConfig:
    case ActionKind::kStart:
    case ActionKind::kEnd:
    case ActionKind::kTray:
    case ActionKind::kSession:
    case ActionKind::kResume:
    case ActionKind::kFirmware:
      return true;
    default:
      return false;
  }
}

class ScenarioRun {
 public:
  ScenarioRun(const Scenario& scenario, const PlayOptions& options, tessel::sim::SimDriver& driver)
      : m_scenario(scenario), m_options(options), m_driver(driver) {}

  Verdict Play() {
    bool tessel = false;
    bool library = false;
    for (const Action& action : m_scenario.actions) {
      tessel = tessel || NeedsTessel(action.kind);
      library = library || action.kind == ActionKind::kMode || action.kind == ActionKind::kParent;
    }
    if (tessel && library) {
      std::printf("[ FAIL ] %s: \"mode\" and \"parent\" speak to the library alone; they do not go with Tessel.exe\n",
                  m_scenario.file.c_str());
      return Verdict::kFailed;
    }
    m_host = tessel ? Host::kTessel : Host::kLibrary;
    if (std::string error = Prepare(); !error.empty()) {
      std::printf("[ FAIL ] %s: %s\n", m_scenario.file.c_str(), error.c_str());
      return Verdict::kFailed;
    }
    PlayActions();
    PumpFor(kFinalQuietMs);
    Timeline(m_scenario.actions.size());
    const std::vector<Observation> seen = m_observers->All();
    CleanUp();
    return Judge(seen);
  }

 private:
  std::string Prepare() {
    if (std::string error = ResetNotebook(m_driver); !error.empty()) return error;
    m_observers = std::make_unique<Observers>(m_driver);
    if (!m_observers->KeyObserverRunning()) return "the key observer's hook could not be set";
    if (m_host == Host::kTessel) {
      if (std::string error = TesselProgram::Install(); !error.empty()) return error;
      m_hook = std::make_unique<ObserverHook>();
      if (!m_hook->active()) return "the observer could not be hooked into the session";
      m_tessel = std::make_unique<TesselProgram>(
          [this](const std::function<bool()>& done, double ms) { return PumpUntil(done, ms); });
      return {};
    }
    m_library = std::make_unique<LibraryHost>();
    if (!m_library->error().empty()) return m_library->error();
    // The scenario's clock starts once the library reads the device.
    if (!PumpUntil([this] { return ReaderWaits(m_driver); }, 5000)) return "the library's reader did not start";
    PumpFor(kQuietMs);
    m_observers = std::make_unique<Observers>(m_driver);  // the attach itself is not the scenario's
    return {};
  }

  // The scenario's clock: virtual time v is real time m_base + v. An action is performed when the clock
  // reaches it; one performed late sets the clock back to its own time. A wait begins where the clock
  // stands, even if the outputs before it took a little real time: timers started there run on.
  // An action whose outputs take longer than the tolerance (a start, a menu) stops the clock until they
  // have come. In virtual time the binaries answer an action at once; on a loaded machine their first
  // answer can take a good part of the tolerance, and the timers they start then (a held key's
  // repeats) run from there: such a late answer sets the clock back to it. A small delay is left
  // alone, as timers started earlier run on the old clock.
  void PlayActions() {
    m_base = MillisecondsNow();
    double virtualMs = 0;
    for (std::size_t i = 0; i < m_scenario.actions.size(); ++i) {
      const Action& action = m_scenario.actions[i];
      const double target = m_base + virtualMs;
      PumpUntil([] { return false; }, target - MillisecondsNow());
      if (action.kind == ActionKind::kWait) {
        m_played.push_back({virtualMs, std::max(target, m_played.empty() ? target : m_played.back().realMs)});
        // On the time line the wait begins once the outputs before it have come.
        m_shownFrom.push_back(std::max(m_played.back().realMs, m_settledMs));
        Timeline(i);
        virtualMs += action.ms;
        continue;
      }
      const double now = MillisecondsNow();
      if (now > target + 1) m_base = now - virtualMs;
      m_played.push_back({virtualMs, now});
      m_shownFrom.push_back(now);
      Timeline(i);
      const std::string error = Perform(action);
      if (!error.empty()) {
        m_failures.push_back(Where(action) + ": " + error);
        if (action.kind == ActionKind::kStart) return;
      }
      const bool nextIsWait = i + 1 < m_scenario.actions.size() && m_scenario.actions[i + 1].kind == ActionKind::kWait;
      Settle(action, now, nextIsWait);
      m_settledMs = MillisecondsNow();
      if (m_settledMs - now > m_options.toleranceMs) {
        m_base = m_settledMs - virtualMs;
      } else if (const auto answer = FirstAnswer(action, virtualMs, now);
                 answer && *answer - now > m_options.toleranceMs / 4) {
        m_base = std::max(m_base, *answer - virtualMs);
      }
    }
  }

  // When the first output the action expects at once (unpinned, or pinned at the action's own time)
  // was seen.
  std::optional<double> FirstAnswer(const Action& action, double virtualMs, double since) const {
    std::optional<double> first;
    for (const Output& output : action.expected) {
      if (output.afterMs || (output.atMs && *output.atMs > virtualMs)) continue;
      const Stream stream = StreamOf(output.kind);
      const std::string text = output.kind == OutputKind::kTap ? "down " + VirtualKeyName(output.vk) : output.canonical;
      for (const Observation& o : m_observers->All()) {
        if (o.stream == stream && o.text == text && o.atMs >= since - 2 && (!first || o.atMs < *first)) first = o.atMs;
      }
    }
    return first;
  }

  // Waits for the outputs the action expects (as many of each kind as it expects), or a little for
  // outputs it does not expect.
  void Settle(const Action& action, double since, bool nextIsWait) {
    const auto expected = ExpectedObservations(action);
    if (expected.empty()) {
      if (!nextIsWait && action.kind != ActionKind::kCheck && action.kind != ActionKind::kScreenshot) {
        PumpFor(kQuietMs);
      }
      return;
    }
    // A program started (Tessel.exe, or the browser for the support page) gets a process start's time:
    // a new process in a loaded Wine session can take several seconds.
    const bool startsAProcess =
        action.kind == ActionKind::kStart ||
        std::any_of(expected.begin(), expected.end(), [](const auto& e) { return e.first == Stream::kBrowser; });
    const double timeout = startsAProcess ? kStartTimeoutMs : kOutputTimeoutMs;
    PumpUntil(
        [&] {
          for (const auto& [stream, text] : expected) {
            const auto needed =
                std::count_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == stream; });
            if (m_observers->CountSince(stream, since - 2) < static_cast<std::size_t>(needed)) return false;
          }
          return true;
        },
        timeout);
  }

  std::string Perform(const Action& action) {
    switch (action.kind) {
      case ActionKind::kPress:
      case ActionKind::kRelease: {
        Report report;
        if (std::string error = m_held.Apply(action, report); !error.empty()) return error;
        return Deliver(report.kind, static_cast<std::uint8_t>(report.bytes.size()), report.bytes);
      }
      case ActionKind::kRecord:
        return Deliver(action.reportKind, action.reportLength, action.bytes);
      case ActionKind::kMode:
        m_library->SetMode(action.mode);
        return {};
      case ActionKind::kParent:
        m_library->SetParent(action.parentNull);
        return {};
      case ActionKind::kModeFile:
        return WriteModeFile(action.content);
      case ActionKind::kConfig:
        return TesselProgram::WriteConfig(action.name, action.content);
      case ActionKind::kFirmware:
        return SetFirmware(action);
      case ActionKind::kStart:
        return Start();
      case ActionKind::kEnd: {
        const auto code = m_tessel->End();
        if (!code) return "Tessel.exe did not end";
        m_observers->Add({Stream::kProcess, "exit " + std::to_string(*code), MillisecondsNow()});
        return {};
      }
      case ActionKind::kTray:
        return Tray(action.word);
      case ActionKind::kSession:
        m_tessel->SessionChange(action.word == "disconnect" ? WTS_CONSOLE_DISCONNECT
                                : action.word == "connect"  ? WTS_CONSOLE_CONNECT
                                : action.word == "lock"     ? WTS_SESSION_LOCK
                                                            : WTS_SESSION_UNLOCK);
        return {};
      case ActionKind::kResume:
        m_tessel->Resume();
        return {};
      case ActionKind::kDriver:
        return action.word == "vanish" ? DeviceVanishes(m_driver) : DeviceReturns(m_driver);
      case ActionKind::kScreenshot:
        return Picture(action);
      case ActionKind::kCheck:
        return Check(action);
      case ActionKind::kWait:
        break;
    }
    return {};
  }

  // One record in a batch, as the driver delivers it.
  std::string Deliver(std::uint8_t kind, std::uint8_t length, const std::vector<std::uint8_t>& report) {
    const huxel::CaptureRecordBytes record = huxel::EncodeCaptureRecord(kind, length, report);
    const huxel::CaptureBatchBytes batch = huxel::EncodeCaptureBatch(1, std::span(&record, 1));
    return m_driver.QueueBatch(batch) ? std::string() : "the driver did not take the record";
  }

  std::string Start() {
    if (m_tessel->Running()) {
      const auto code = m_tessel->StartAgain(10s);
      if (!code) return "the second Tessel.exe did not end within 10 s";
      m_observers->Add({Stream::kProcess, "exit " + std::to_string(*code), MillisecondsNow()});
      return {};
    }
    std::string error = m_tessel->Start(kStartTimeoutMs);
    m_observers->Boxes().Watch(m_tessel->ProcessId());
    return error;
  }

  // Opens the popup (if it is not open) and waits for the observer to report its items. From the
  // keyboard, the pointer is elsewhere and the menu must open at the icon.
  std::string OpenMenu(const MenuSeen*& menu, bool fromKeyboard = false) {
    const auto id = m_observers->TrayId();
    if (!id) return "there is no tray icon";
    const std::size_t before = m_observers->Menus().size();
    const bool wasOpen = m_tessel->Popup() != nullptr;
    if (fromKeyboard) {
      PointAway();
      const POINT anchor = TrayAnchor();
      if (std::string error = m_tessel->OpenMenuFromKeyboard(*id, anchor); !error.empty()) return error;
      if (std::string error = MenuIsAt(anchor); !wasOpen && !error.empty()) {
        m_tessel->CloseMenu();
        return error;
      }
    } else {
      if (!m_options.pictures.empty() && !wasOpen) PointAtTheTray();
      if (std::string error = m_tessel->OpenMenu(*id); !error.empty()) return error;
    }
    if (!wasOpen && !PumpUntil([&] { return m_observers->Menus().size() > before; }, 3000)) {
      return "the tray menu opened without its items";
    }
    if (m_observers->Menus().empty()) return "the tray menu's items are unknown";
    // The pointer leaves the icon once the menu is open, and with it the icon's tooltip, which would
    // cover the menu and later the balloon in the pictures.
    if (!m_options.pictures.empty() && !wasOpen) PointAway();
    menu = &m_observers->Menus().back();
    if (Telling() && !wasOpen) {
      std::string items;
      for (std::size_t i = 0; i < menu->items.size(); ++i) {
        const bool checked =
            std::find(menu->checked.begin(), menu->checked.end(), static_cast<int>(i)) != menu->checked.end();
        items += std::string(i == 0 ? "" : " | ") + (checked ? "[x] " : "[ ] ") + menu->items[i] +
                 (menu->defaultItem == static_cast<int>(i) ? " (default, bold)" : "");
      }
      std::printf("             the menu shows: %s\n", items.c_str());
    }
    return {};
  }

  // Where the notification area shows the icon: Wine's standalone tray window, or on a desktop of
  // Wine's own with its taskbar (the tour's) the taskbar's right end, where the only icon sits.
  static std::optional<RECT> TrayArea() {
    RECT tray{};
    if (HWND window = ::FindWindowW(L"__winex11_standalone_tray", nullptr);
        window != nullptr && ::GetWindowRect(window, &tray)) {
      return tray;
    }
    if (HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
        taskbar != nullptr && ::IsWindowVisible(taskbar) && ::GetWindowRect(taskbar, &tray)) {
      tray.left = std::max(tray.left, tray.right - (tray.bottom - tray.top));
      return tray;
    }
    return std::nullopt;
  }

  // The middle of the icon's place, which the shell gives as the anchor of a keyboard selection; the
  // screen's bottom-right corner where the notification area is not found.
  static POINT TrayAnchor() {
    if (const auto tray = TrayArea()) return POINT{(tray->left + tray->right) / 2, (tray->top + tray->bottom) / 2};
    return POINT{::GetSystemMetrics(SM_CXSCREEN) - 16, ::GetSystemMetrics(SM_CYSCREEN) - 16};
  }

  // So that the menu opens next to the icon in the pictures, as after a click on it.
  static void PointAtTheTray() {
    const POINT anchor = TrayAnchor();
    ::SetCursorPos(anchor.x, anchor.y);
  }

  // The pointer a quarter into the screen, away from the icon, the menu and the balloon.
  static void PointAway() { ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) / 4, ::GetSystemMetrics(SM_CYSCREEN) / 4); }

  // A menu at the anchor touches the icon's place: a corner at the anchor, moved only as far as the
  // screen and the taskbar make it (a menu at the pointer, a quarter into the screen, does not).
  std::string MenuIsAt(POINT anchor) const {
    constexpr int kSlack = 8;
    const RECT icon = TrayArea().value_or(RECT{anchor.x - 16, anchor.y - 16, anchor.x + 16, anchor.y + 16});
    RECT menu{};
    const HWND popup = m_tessel->Popup();
    if (popup == nullptr || !::GetWindowRect(popup, &menu)) return "the tray menu is not open";
    RECT around = menu;
    RECT common{};
    ::InflateRect(&around, kSlack, kSlack);
    if (::IntersectRect(&common, &around, &icon)) return {};
    return "the tray menu opened at (" + std::to_string(menu.left) + ", " + std::to_string(menu.top) + ")-(" +
           std::to_string(menu.right) + ", " + std::to_string(menu.bottom) + "), away from the icon's anchor (" +
           std::to_string(anchor.x) + ", " + std::to_string(anchor.y) + ")";
  }

  // The tray's own pictures: the icon with what opened next to it (the menu, the balloon).
  std::optional<RECT> TrayPictureArea(const std::string& word) const {
    const auto tray = TrayArea();
    if (!tray) return std::nullopt;
    RECT area = *tray;
    HWND shown = nullptr;
    if (word == "balloon" || word == "tooltip") {
      shown = ShownTooltip(word == "balloon");
    } else if (m_tessel) {
      shown = m_tessel->Popup();
    }
    RECT part{};
    if (shown != nullptr && ::GetWindowRect(shown, &part)) ::UnionRect(&area, &area, &part);
    ::InflateRect(&area, 12, 12);
    return area;
  }

  std::string Tray(const std::string& word) {
    if (word == "close") return m_tessel->CloseMenu();
    const MenuSeen* menu = nullptr;
    if (std::string error = OpenMenu(menu, word == "key"); !error.empty()) return error;
    if (word == "key") return m_tessel->SelectFirst();
    if (word == "open") return {};
    const bool both = menu->items.size() >= 2;
    if (word == "special" && !both) {
      m_tessel->CloseMenu();
      return "the tray menu does not offer special function mode";
    }
    return m_tessel->Choose(word == "standard" && both ? 1 : 0);
  }

  std::string Picture(const Action& action) {
    if (m_options.pictures.empty()) return {};
    if (action.word == "balloon" && !PumpUntil([] { return BalloonShown(); }, 6000)) {
      std::printf("             (no picture \"%s\": no balloon showed)\n", action.name.c_str());
      return {};
    }
    if (action.word == "tooltip") {
      // The pointer rests on the icon until the notification area shows its tooltip.
      PointAtTheTray();
      HWND tooltip = nullptr;
      if (!PumpUntil([&] { return (tooltip = ShownTooltip(false)) != nullptr; }, 6000)) {
        std::printf("             (no picture \"%s\": no tooltip showed)\n", action.name.c_str());
        return {};
      }
      if (Telling()) std::printf("             the icon's tooltip reads \"%s\"\n", TooltipText(tooltip).c_str());
    }
    std::optional<RECT> area;
    if (action.word == "window") {
      const std::wstring title = Wide(*action.content);
      HWND window = nullptr;
      const auto shown = [&] {
        window = ::FindWindowW(nullptr, title.c_str());
        return window != nullptr && ::IsWindowVisible(window);
      };
      if (!PumpUntil(shown, 3000)) {
        std::printf("             (no picture \"%s\": no \"%s\" window appeared)\n", action.name.c_str(),
                    action.content->c_str());
        return {};
      }
      // The window alone, with a little of what is around it.
      RECT frame{};
      if (::GetWindowRect(window, &frame) && ::InflateRect(&frame, 12, 12)) area = frame;
    } else {
      // After the pointer's visit for a click, Wine's notification area can still show the icon's
      // tooltip (with the new mode's text) over the balloon or the menu: it is put away first.
      if (HWND tooltip = action.word != "tooltip" ? ShownTooltip(false) : nullptr) {
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(tooltip, WM_USER + 28 /* TTM_POP */, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
      }
      area = TrayPictureArea(action.word);
    }
    PumpFor(300);  // let it paint
    std::array<wchar_t, 8> number{};
    std::swprintf(number.data(), number.size(), L"%02d-", ++m_pictures);
    const std::wstring path = m_options.pictures + L"\\" + number.data() + Wide(action.name) + L".bmp";
    if (!SaveScreen(path, area)) return "the screen could not be saved";
    if (action.word == "tooltip") PointAway();
    std::printf("             picture saved: %ls\n", (number.data() + Wide(action.name)).c_str());
    m_pictureNames.push_back(action.name);
    return {};
  }

  std::string Check(const Action& action) {
    if (action.word == "file") {
      return CheckFile(
          action.name == "Kor.ini" ? std::wstring(kModeFile) : std::wstring(TesselProgram::kFolder) + Wide(action.name),
          action.name, action.content);
    }
    if (action.word == "menu") {
      const MenuSeen* menu = nullptr;
      std::string error = OpenMenu(menu);
      if (error.empty()) error = m_tessel->CloseMenu();
      if (!error.empty()) return error;
      std::string checked;
      for (const int position : menu->checked) checked += (checked.empty() ? "" : ",") + std::to_string(position);
      if (menu->defaultItem == static_cast<int>(action.number) &&
          menu->checked == std::vector<int>{menu->defaultItem}) {
        return {};
      }
      return "the tray menu opened with default item " + std::to_string(menu->defaultItem) + " and checked items " +
             (checked.empty() ? "none" : checked);
    }
    if (action.word == "icon") {
      const auto image = m_observers->TrayImage();
      return image == action.name ? "" : "the tray icon shows " + image.value_or("nothing");
    }
    if (action.word == "reader") {
      const bool stopped = action.name == "stopped";
      if (PumpUntil([&] { return stopped ? ReaderStopped(m_driver) : ReaderWaits(m_driver); }, 3000)) return {};
      return stopped ? "a device is still open or a request still waits"
                     : "no reader waits on the device opened last after sending it the mode first";
    }
    // running
    if (!m_tessel->Running()) return "Tessel.exe does not run";
    return ::IsWindowVisible(m_tessel->Dialog()) ? "Tessel.exe's main window is visible" : "";
  }

  void PumpFor(double ms) {
    PumpUntil([] { return false; }, ms);
  }

  // Serves this thread's windows (the library's, in a library scenario) and polls the observers until
  // `done` holds or `ms` pass.
  bool PumpUntil(const std::function<bool()>& done, double ms) {
    const double deadline = MillisecondsNow() + ms;
    for (;;) {
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      m_observers->Poll();
      if (m_library) m_observers->Add(m_library->Take());
      if (done()) return true;
      const double left = deadline - MillisecondsNow();
      if (left <= 0) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::clamp(left, 1.0, kPollMs)), QS_ALLINPUT);
    }
  }

  void CleanUp() {
    if (m_tessel) {
      m_tessel->CloseMenu();
      if (m_options.keep) {
        m_tessel->Leave();
      } else {
        m_tessel->Kill();
      }
    }
    m_library.reset();
    m_observers->Boxes().Watch(0);
  }

  std::string Where(const Action& action) const {
    return m_scenario.file + ":" + std::to_string(action.line) + ": \"" + action.text + "\"";
  }

  bool Telling() const { return m_options.timeline || m_options.tour; }

  // The time line: each action as it is performed, under it what was seen until the next one; in detail,
  // or in the user's words for the tour.
  void Timeline(std::size_t next) {
    if (!Telling()) return;
    if (next > 0) {
      const std::size_t action = next - 1;
      const double end = next < m_shownFrom.size() ? m_shownFrom[next] : MillisecondsNow() + 1;
      std::vector<Observation> window;
      const auto& all = m_observers->All();
      m_told.resize(all.size(), false);
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (!m_told[i] && all[i].atMs < end) {
          window.push_back(all[i]);
          m_told[i] = true;
        }
      }
      std::stable_sort(window.begin(), window.end(), [](const auto& a, const auto& b) { return a.atMs < b.atMs; });
      const auto lines =
          m_options.tour ? TellObservations(window, m_observers->BalloonTitle()) : DescribeObservations(window);
      for (const auto& line : lines) {
        std::printf("            %+6.0f ms  %s\n", line.atMs - m_shownFrom[action], line.text.c_str());
      }
    }
    if (next < m_played.size()) {
      const Action& action = m_scenario.actions[next];
      const std::string told = m_options.tour ? TellAction(m_scenario.actions, next) : DescribeAction(action);
      std::printf("[%7.3f s] %s\n", (m_shownFrom[next] - m_shownFrom[0]) / 1000, told.c_str());
    }
    std::fflush(stdout);
  }

  // The tour's last words: what was played and checked, and how it went.
  void Summary(const std::vector<std::string>& failures, double worstPinMs) const {
    std::size_t outputs = 0;
    std::vector<std::pair<std::string, std::size_t>> byStream;
    for (std::size_t i = 0; i < m_played.size(); ++i) {
      for (const auto& [stream, text] : ExpectedObservations(m_scenario.actions[i])) {
        ++outputs;
        const std::string name(StreamName(stream));
        auto known = std::find_if(byStream.begin(), byStream.end(), [&](const auto& e) { return e.first == name; });
        if (known == byStream.end()) known = byStream.insert(byStream.end(), {name, 0});
        ++known->second;
      }
    }
    const double seconds = m_played.empty() ? 0 : (MillisecondsNow() - m_played.front().realMs) / 1000;
    std::printf("\nSummary of %s\n", m_scenario.file.c_str());
    std::printf("  played:   %zu of %zu actions in %.1f s\n", m_played.size(), m_scenario.actions.size(), seconds);
    if (m_options.check) {
      std::string kinds;
      for (const auto& [name, count] : byStream)
        kinds += (kinds.empty() ? "" : ", ") + name + " " + std::to_string(count);
      std::printf("  checked:  %zu outputs the file expects (%s): %s\n", outputs, kinds.c_str(),
                  failures.empty() ? "all came, in order and on time" : "some differ (below)");
      if (failures.empty()) std::printf("            each within %.0f ms of its pinned time\n", worstPinMs);
    }
    for (std::size_t i = 0; i < m_played.size(); ++i) {
      const Action& action = m_scenario.actions[i];
      if (action.kind != ActionKind::kCheck) continue;
      const std::string where = Where(action);
      const bool failed =
          std::any_of(m_failures.begin(), m_failures.end(), [&](const auto& f) { return f.starts_with(where); });
      std::printf("  %s %s\n", failed ? "FAILED:" : "passed:", TellAction(m_scenario.actions, i).c_str());
    }
    std::string pictures;
    for (const auto& name : m_pictureNames) pictures += (pictures.empty() ? "" : ", ") + name;
    std::printf("  pictures: %zu saved%s%s\n", m_pictureNames.size(), pictures.empty() ? "" : ": ", pictures.c_str());
    std::printf("  result:   %s\n\n", failures.empty() ? "PASSED" : "FAILED");
  }

  Verdict Judge(std::vector<Observation> seen) {
    if (!m_options.check) {
      if (m_options.tour) Summary(m_failures, 0);
      std::printf("[ DONE ] %s (not compared with its outputs)\n", m_scenario.file.c_str());
      return m_failures.empty() ? Verdict::kPassed : Verdict::kFailed;
    }
    if (m_host == Host::kLibrary) {
      // The library alone: strokes and key events, what the file states on the native player too.
      std::erase_if(seen,
                    [](const Observation& o) { return o.stream != Stream::kKeys && o.stream != Stream::kEvents; });
    }
    const MatchResult match = MatchObservations(m_scenario, m_played, seen, MatchSettings{m_options.toleranceMs});
    std::vector<std::string> failures = m_failures;
    failures.insert(failures.end(), match.failures.begin(), match.failures.end());
    for (const auto& note : match.notes) std::printf("  note: %s\n", note.c_str());
    if (m_options.tour) Summary(failures, match.worstPinMs);
    const double seconds = m_played.empty() ? 0 : (MillisecondsNow() - m_played.front().realMs) / 1000;
    if (failures.empty()) {
      std::printf("[ PASS ] %s (%.1f s; times within %.0f ms of their pins)\n", m_scenario.file.c_str(), seconds,
                  match.worstPinMs);
      return Verdict::kPassed;
    }
    std::printf("[ FAIL ] %s\n", m_scenario.file.c_str());
    for (const auto& failure : failures) std::printf("%s\n", failure.c_str());
    std::printf("  all that was seen (scenario time, ms):\n");
    std::vector<Observation> sorted = seen;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.atMs < b.atMs; });
    for (const auto& o : sorted) {
      std::size_t action = 0;
      for (std::size_t j = 0; j < m_played.size(); ++j) {
        if (m_played[j].realMs <= o.atMs) action = j;
      }
      const double at = m_played.empty() ? 0 : m_played[action].virtualMs + (o.atMs - m_played[action].realMs);
      std::printf("    %8.1f  %-15s %s   (after line %d)\n", at, std::string(StreamName(o.stream)).c_str(),
                  o.text.c_str(), m_scenario.actions[action].line);
    }
    return Verdict::kFailed;
  }

  const Scenario& m_scenario;
  const PlayOptions& m_options;
  tessel::sim::SimDriver& m_driver;
  Host m_host = Host::kTessel;
  std::unique_ptr<Observers> m_observers;
  std::unique_ptr<ObserverHook> m_hook;
  std::unique_ptr<TesselProgram> m_tessel;
  std::unique_ptr<LibraryHost> m_library;
  HeldKeys m_held;
  std::vector<PlayedAction> m_played;
  std::vector<std::string> m_failures;
  std::vector<double> m_shownFrom;  // where each action's part of the time line begins
  double m_settledMs = 0;           // when the outputs of the last action (not a wait) had come
  std::vector<bool> m_told;
  double m_base = 0;
  int m_pictures = 0;
  std::vector<std::string> m_pictureNames;
};

}  // namespace

Verdict PlayScenarioFile(const std::string& path, const PlayOptions& options) {
  const ParseResult parsed = LoadScenarioFile(path);
  if (!parsed.scenario) {
    std::printf("[ FAIL ] %s\n", parsed.error.c_str());
    return Verdict::kFailed;
  }
  const Scenario& scenario = *parsed.scenario;
  if (!scenario.skipWine.empty()) {
    std::printf("[ SKIP ] %s: %s\n", path.c_str(), scenario.skipWine.c_str());
    return Verdict::kSkipped;
  }
  auto driver = tessel::sim::SimDriver::Open();
  if (!driver) {
    std::printf("[ FAIL ] %s: the simulated keyboard driver is not running\n", path.c_str());
    return Verdict::kFailed;
  }
  std::printf("[ PLAY ] %s%s%s\n", path.c_str(), scenario.title.empty() ? "" : ": ", scenario.title.c_str());
  std::fflush(stdout);
  return ScenarioRun(scenario, options, *driver).Play();
}

}  // namespace scenario::wine
