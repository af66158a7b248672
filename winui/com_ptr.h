// Owning COM interface pointer: one reference, released on reset and destruction; copy is deleted.
#pragma once

#include <unknwn.h>

#include <utility>

namespace winui {

template <typename T>
class com_ptr {
 public:
  com_ptr() noexcept = default;
  com_ptr(const com_ptr&) = delete;
  com_ptr& operator=(const com_ptr&) = delete;
  com_ptr(com_ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  com_ptr& operator=(com_ptr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_ptr, nullptr));
    return *this;
  }
  ~com_ptr() { reset(); }

  T* get() const noexcept { return m_ptr; }
  T* operator->() const noexcept { return m_ptr; }
  explicit operator bool() const noexcept { return m_ptr != nullptr; }

  // Out-parameter of a creating call: releases what is held first.
  T** put() noexcept {
    reset();
    return &m_ptr;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // Gives up the reference without releasing it: for a reference that must outlive its owner.
  [[nodiscard]] T* detach() noexcept { return std::exchange(m_ptr, nullptr); }

  void reset(T* value = nullptr) noexcept {
    if (T* old = std::exchange(m_ptr, value)) old->Release();
  }

 private:
  T* m_ptr = nullptr;
};

}  // namespace winui
