// Move-only owner of a VARIANT: cleared (releasing the array, string or interface it holds) on reset
// and destruction. A moved-from holder is empty (VT_EMPTY).
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <oleauto.h>

namespace winui {

class unique_variant {
 public:
  unique_variant() noexcept { ::VariantInit(&m_value); }
  unique_variant(const unique_variant&) = delete;
  unique_variant& operator=(const unique_variant&) = delete;
  // A VARIANT's contents move with its bits; the source is then made empty, so nothing is freed twice.
  unique_variant(unique_variant&& other) noexcept : m_value(other.m_value) { ::VariantInit(&other.m_value); }
  unique_variant& operator=(unique_variant&& other) noexcept {
    if (this != &other) {
      reset();
      m_value = other.m_value;
      ::VariantInit(&other.m_value);
    }
    return *this;
  }
  ~unique_variant() { reset(); }

  [[nodiscard]] VARIANT* get() noexcept { return &m_value; }
  [[nodiscard]] const VARIANT* get() const noexcept { return &m_value; }
  const VARIANT* operator->() const noexcept { return &m_value; }

  // Out-parameter of a call that fills the variant: clears what is held first.
  VARIANT* put() noexcept {
    reset();
    return &m_value;
  }

  // Takes ownership of `array`, whose elements are of type `elementType`.
  void reset(SAFEARRAY* array, VARTYPE elementType) noexcept {
    reset();
    m_value.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    m_value.parray = array;
  }
  void reset() noexcept { ::VariantClear(&m_value); }

 private:
  VARIANT m_value;
};

}  // namespace winui
