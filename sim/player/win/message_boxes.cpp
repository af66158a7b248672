#include "sim/player/win/message_boxes.h"

#include <array>
#include <string>

#include <utility>

#include "sim/common/log_line.h"
#include "sim/common/win_process.h"

namespace scenario::wine {
namespace {

using tessel::testing::Utf8;

std::wstring WindowText(HWND window) {
  std::array<wchar_t, 1024> text{};
  ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return text.data();
}

// The text of a message box: its static control that holds words (the icon's holds none).
std::wstring BoxText(HWND box) {
  std::wstring found;
  HWND child = nullptr;
  while ((child = ::FindWindowExW(box, child, L"Static", nullptr)) != nullptr) {
    if (std::wstring text = WindowText(child); !text.empty()) found = text;
  }
  return found;
}

struct Search {
  DWORD processId;
  std::vector<HWND> boxes;
};

bool HasChild(HWND window, const wchar_t* className) {
  return ::FindWindowExW(window, nullptr, className, nullptr) != nullptr;
}

// A visible dialog with an OK button, no Cancel button (the main dialog has one, and is never shown),
// and nothing to type into or to list (the capture library's monitor has those).
BOOL CALLBACK CollectBox(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  std::array<wchar_t, 16> className{};
  ::GetClassNameW(window, className.data(), static_cast<int>(className.size()));
  if (owner == search.processId && std::wstring(className.data()) == L"#32770" && ::IsWindowVisible(window) &&
      ::GetDlgItem(window, IDOK) != nullptr && ::GetDlgItem(window, IDCANCEL) == nullptr &&
      !HasChild(window, L"Edit") && !HasChild(window, L"SysListView32")) {
    search.boxes.push_back(window);
  }
  return TRUE;
}

}  // namespace

MessageBoxes::MessageBoxes() : m_thread([this] { Run(); }) {}

MessageBoxes::~MessageBoxes() {
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
}

void MessageBoxes::Run() {
  while (!m_stop.load()) {
    if (m_processId.load() != 0) Look();
    ::Sleep(15);
  }
}

void MessageBoxes::Look() {
  Search search{m_processId.load(), {}};
  ::EnumWindows(&CollectBox, reinterpret_cast<LPARAM>(&search));
  std::set<HWND> open(search.boxes.begin(), search.boxes.end());
  std::erase_if(m_answered, [&](HWND box) { return !open.contains(box); });
  for (HWND box : search.boxes) {
    if (m_answered.contains(box)) continue;
    const double at = tessel::sim::MillisecondsNow();
    const std::string text = Utf8(BoxText(box));
    {
      const std::lock_guard lock(m_lock);
      m_seen.push_back({Stream::kMessages, "message \"" + text + "\"", at});
    }
    // As the OK button does when pressed.
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
    m_answered.insert(box);
  }
}

std::vector<Observation> MessageBoxes::Take() {
  const std::lock_guard lock(m_lock);
  return std::exchange(m_seen, {});
}

}  // namespace scenario::wine
