#include <gtest/gtest.h>

#include "tray/support_url.h"

namespace tessel {
namespace {

struct UrlCase {
  const wchar_t* configured;
  const wchar_t* expected;
};

TEST(SupportUrl, Preparation) {
  const UrlCase cases[] = {
      // The marker anywhere, even inside a longer address, keeps the value (the built-in address is used).
      {L"http://x.example/DEFAULT/V_SKU", L"http://x.example/DEFAULT/V_SKU"},
      {L"DEFAULT", L"DEFAULT"},
      // Every V_SKU is replaced, not only the first.
      {L"http://x/?a=V_SKU&b=V_SKU&c=V_SER", L"http://x/?a=NX-5&b=NX-5&c=S123"},
      // Case-sensitive: lower-case placeholders and a lower-case marker stay as they are.
      {L"http://x/?a=v_sku&b=v_ser&c=default", L"http://x/?a=v_sku&b=v_ser&c=default"},
      {L"V_SKUV_SKU", L"NX-5NX-5"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrepareSupportUrl(c.configured, L"NX-5", L"S123"), c.expected) << "configured: " << c.configured;
  }
}

TEST(SupportUrl, InsertedTextIsNotRescannedForTheSameToken) {
  EXPECT_EQ(ReplaceAll(L"aV_SKUb", L"V_SKU", L"V_SKU!"), L"aV_SKU!b");
  EXPECT_EQ(ReplaceAll(L"abc", L"", L"x"), L"abc");
}

}  // namespace
}  // namespace tessel
