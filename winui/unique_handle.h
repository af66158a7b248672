// One move-only owner for every kind of Win32 handle; the traits say what "empty" is and how to close.
#pragma once

#include <windows.h>

#include <utility>

namespace winui {

// Holds one handle and closes it through its traits when the handle is replaced or the owner is
// destroyed; the traits' invalid() value is never closed. A move empties the source through
// release(), so the handle passes to the new owner without being closed. The traits structs supply
// what differs between handle kinds: the type, the empty value and the closing call.
template <typename Traits>
class unique_handle {
 public:
  using pointer = typename Traits::pointer;

  unique_handle() noexcept = default;
  explicit unique_handle(pointer value) noexcept : m_value(value) {}
  unique_handle(const unique_handle&) = delete;
  unique_handle& operator=(const unique_handle&) = delete;
  unique_handle(unique_handle&& other) noexcept : m_value(other.release()) {}
  unique_handle& operator=(unique_handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~unique_handle() { reset(); }

  [[nodiscard]] pointer get() const noexcept { return m_value; }
  [[nodiscard]] bool valid() const noexcept { return m_value != Traits::invalid(); }
  explicit operator bool() const noexcept { return valid(); }

  // The caller must close the returned handle from now on.
  pointer release() noexcept { return std::exchange(m_value, Traits::invalid()); }
  void reset(pointer value = Traits::invalid()) noexcept {
    // The new value is in place before the old one is closed. Passing the handle already held
    // would close it and keep it, so the value must be a different one.
    const pointer old = std::exchange(m_value, value);
    if (old != Traits::invalid()) Traits::close(old);
  }

 private:
  pointer m_value = Traits::invalid();
};

// For calls that report failure with null, such as CreateEventW; INVALID_HANDLE_VALUE would count
// as valid here.
struct kernel_handle_traits {
  using pointer = HANDLE;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { ::CloseHandle(h); }
};

// CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
struct file_handle_traits {
  using pointer = HANDLE;
  // Not constexpr, because INVALID_HANDLE_VALUE is an integer cast to a pointer, which a constant
  // expression cannot contain.
  static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(pointer h) noexcept { ::CloseHandle(h); }
};

struct menu_traits {
  using pointer = HMENU;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { ::DestroyMenu(h); }
};

// DestroyIcon must not be used on shared icons, such as those from LoadIconW, so they do not
// belong in this owner.
struct icon_traits {
  using pointer = HICON;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { ::DestroyIcon(h); }
};

struct brush_traits {
  using pointer = HBRUSH;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { ::DeleteObject(h); }
};

// Search handles need FindClose rather than CloseHandle, and FindFirstFileW reports failure with
// INVALID_HANDLE_VALUE.
struct find_traits {
  using pointer = HANDLE;
  static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(pointer h) noexcept { ::FindClose(h); }
};

struct event_source_traits {
  using pointer = HANDLE;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { ::DeregisterEventSource(h); }
};

using unique_kernel_handle = unique_handle<kernel_handle_traits>;
using unique_file = unique_handle<file_handle_traits>;
using unique_event = unique_handle<kernel_handle_traits>;
using unique_thread = unique_handle<kernel_handle_traits>;
using unique_menu = unique_handle<menu_traits>;
using unique_icon = unique_handle<icon_traits>;
using unique_brush = unique_handle<brush_traits>;
using unique_find = unique_handle<find_traits>;
using unique_event_source = unique_handle<event_source_traits>;

}  // namespace winui
