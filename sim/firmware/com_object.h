// Reference counting and QueryInterface for the stand-in's COM objects. Free-threaded: the locator
// is registered with ThreadingModel=Both and is used from the multithreaded apartment.
#pragma once

#include <unknwn.h>

#include <atomic>

namespace tessel::sim {

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<First*>(this);
    } else if (!(Offer<First>(iid, out) || (Offer<Rest>(iid, out) || ...))) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 private:
  template <typename Interface>
  bool Offer(REFIID iid, void** out) {
    if (!IsEqualIID(iid, __uuidof(Interface))) return false;
    *out = static_cast<Interface*>(this);
    return true;
  }

  std::atomic<ULONG> m_references{1};
};

// WBEM status codes are enumerators above INT_MAX: as HRESULTs they are negative.
template <typename Status>
constexpr HRESULT Hr(Status status) {
  return static_cast<HRESULT>(static_cast<unsigned long>(status));
}

// Hands a new object (one reference) out through `out` as interface `iid`.
template <typename Object>
HRESULT HandOut(Object* object, REFIID iid, void** out) {
  const HRESULT result = object->QueryInterface(iid, out);
  object->Release();
  return result;
}

}  // namespace tessel::sim
