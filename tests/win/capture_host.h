// A test host for the real Huxel64.dll: loads it, gives it a parent window that records the key events
// posted to it, watches the record messages the capture window receives, and pumps messages.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/common/huxel_exports.h"

namespace tessel::testing {

struct KeyEventPost {
  std::uint32_t code;
  std::uint32_t state;
  bool operator==(const KeyEventPost&) const = default;
};

class CaptureHost {
 public:
  // Loads the library from `library` (by default the one beside the test program).
  explicit CaptureHost(const wchar_t* library = L"Huxel64.dll");
  ~CaptureHost();
  CaptureHost(const CaptureHost&) = delete;
  CaptureHost& operator=(const CaptureHost&) = delete;

  [[nodiscard]] bool loaded() const { return m_huxel.module != nullptr; }
  HWND parent() const { return m_parent; }
  // The library's capture window on this thread, if it exists.
  static HWND CaptureWindow();

  void Init() const { m_huxel.Init(); }
  void Close() const { m_huxel.Close(); }
  void SetParentHWND(HWND parent) const { m_huxel.SetParentHWND(parent); }
  void SetFunctionKeyMode(int mode) const { m_huxel.SetFunctionKeyMode(mode); }
  void SetParentWindow(HWND parent) const { m_huxel.SetParentWindow(parent); }

  // WM_COPYDATA blocks received by the parent window: dwData and the bytes.
  struct CopyData {
    ULONG_PTR id;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<CopyData> copies;

  // Serves this thread's messages for a while, or until `done` holds.
  static void Pump(std::chrono::milliseconds duration);
  static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  std::vector<KeyEventPost> events;  // KeyEventMessage posts received by the parent, in order
  // WM_CAPTURE_RECORD messages as the capture window's thread retrieved them: the address, and the
  // record's first two header bytes at that moment (when readHeaders is on).
  struct RecordMessage {
    std::uintptr_t address;
    std::uint16_t header;
  };
  std::vector<RecordMessage> records;
  bool readHeaders = true;
  // Called on this thread with each record's address just before the capture window handles it.
  std::function<void(std::uintptr_t)> beforeRecord;

  // Injected key strokes seen by a low-level keyboard hook of this thread, with the time they came.
  struct Stroke {
    std::uint32_t vk;
    bool up;
    std::chrono::steady_clock::time_point at;
    std::uint32_t scanCode;  // KBDLLHOOKSTRUCT's
    bool extended;           // LLKHF_EXTENDED: sent as an E0 key
  };
  std::vector<Stroke> Strokes() const;
  void ClearStrokes();

 private:
  static LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam);

  sim::HuxelExports m_huxel;
  HWND m_parent = nullptr;
  HHOOK m_hook = nullptr;
  // The low-level hook lives on a thread of its own that does nothing but serve it.
  void KeyboardHookThread();
  std::thread m_hookThread;
  DWORD m_hookThreadId = 0;
  mutable std::mutex m_strokesLock;
  std::vector<Stroke> m_strokes;
};

// Thread and handle counts of this process (handles through the system's handle table, as Wine
// answers GetProcessHandleCount with 0).
std::size_t ThreadCount();
std::size_t HandleCount();

}  // namespace tessel::testing
