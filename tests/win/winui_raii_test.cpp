// The BSTR and VARIANT holders of winui: every value they hold is freed exactly once, whichever way
// it leaves them. A counting object inside the variant shows each release.
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h
#include <oleauto.h>

#include <type_traits>
#include <utility>

#include "winui/unique_bstr.h"
#include "winui/unique_variant.h"

namespace {

static_assert(!std::is_copy_constructible_v<winui::unique_variant> &&
              !std::is_copy_assignable_v<winui::unique_variant>);
static_assert(std::is_nothrow_move_constructible_v<winui::unique_variant> &&
              std::is_nothrow_move_assignable_v<winui::unique_variant>);
static_assert(!std::is_copy_constructible_v<winui::unique_bstr> && !std::is_copy_assignable_v<winui::unique_bstr>);
static_assert(std::is_nothrow_move_constructible_v<winui::unique_bstr>);

// Lives on the test's stack; counts the references that the holders take and give back.
class Counted final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

  long references = 0;
};

// `holder` takes one reference on `object`.
void Hold(winui::unique_variant& holder, Counted& object) {
  VARIANT* value = holder.put();
  value->vt = VT_UNKNOWN;
  value->punkVal = &object;
  object.AddRef();
}

TEST(UniqueVariant, DestructionReleasesTheHeldValue) {
  Counted object;
  {
    winui::unique_variant holder;
    Hold(holder, object);
    EXPECT_EQ(object.references, 1);
  }
  EXPECT_EQ(object.references, 0);
}

TEST(UniqueVariant, MoveConstructionHandsTheValueOverAndEmptiesTheSource) {
  Counted object;
  {
    winui::unique_variant source;
    Hold(source, object);
    {
      winui::unique_variant target(std::move(source));
      EXPECT_EQ(source->vt, VT_EMPTY);
      EXPECT_EQ(target->vt, VT_UNKNOWN);
      EXPECT_EQ(target->punkVal, &object);
      EXPECT_EQ(object.references, 1);
    }
    EXPECT_EQ(object.references, 0);
  }
  EXPECT_EQ(object.references, 0);  // the emptied source released nothing a second time
}

TEST(UniqueVariant, MoveAssignmentReleasesTheOldValueAndKeepsTheNew) {
  Counted moved;
  Counted replaced;
  {
    winui::unique_variant source;
    winui::unique_variant target;
    Hold(source, moved);
    Hold(target, replaced);
    target = std::move(source);
    EXPECT_EQ(replaced.references, 0);
    EXPECT_EQ(moved.references, 1);
    EXPECT_EQ(source->vt, VT_EMPTY);
    EXPECT_EQ(target->punkVal, &moved);
  }
  EXPECT_EQ(moved.references, 0);
  EXPECT_EQ(replaced.references, 0);
}

TEST(UniqueVariant, PutReleasesTheOldValueBeforeTheCallFillsIt) {
  Counted object;
  winui::unique_variant holder;
  Hold(holder, object);
  const VARIANT* out = holder.put();
  EXPECT_EQ(object.references, 0);
  EXPECT_EQ(out->vt, VT_EMPTY);
}

// An adopted array goes with the holder, and with it the elements it holds.
TEST(UniqueVariant, AdoptedArrayIsDestroyedWithItsElements) {
  Counted object;
  {
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    ASSERT_NE(array, nullptr);
    LONG index = 0;
    ASSERT_EQ(::SafeArrayPutElement(array, &index, static_cast<IUnknown*>(&object)), S_OK);
    EXPECT_EQ(object.references, 1);
    winui::unique_variant holder;
    holder.reset(array, VT_UNKNOWN);
    EXPECT_EQ(holder->vt, VT_ARRAY | VT_UNKNOWN);
    EXPECT_EQ(holder->parray, array);
  }
  EXPECT_EQ(object.references, 0);
}

}  // namespace
