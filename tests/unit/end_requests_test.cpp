// Which close and end-of-session request ends the program, which only releases, which is only answered.
#include <gtest/gtest.h>

#include "tray/end_requests.h"

namespace tessel {
namespace {

constexpr unsigned kDestroy = 0x0002;            // WM_DESTROY
constexpr unsigned kSysCommand = 0x0112;         // WM_SYSCOMMAND
constexpr std::intptr_t kNoFlags = 0;            // shutdown or restart of the machine
// Positive in a 64-bit std::intptr_t, 2147483648; in a 32-bit one the same bits would be a
// negative number.
constexpr std::intptr_t kLogoff = 0x80000000LL;  // as the 64-bit lParam carries it
constexpr std::intptr_t kCritical = 0x40000000LL;

// For kMessageEndSession wParam decides first: zero is a cancelled end and is only answered,
// whatever lParam holds. Otherwise lParam is tested as a set of bits: with kEndSessionCloseApp in
// it, alone or together with kCritical, the program ends; without it the reaction is Release.
TEST(EndRequests, EachRequestEndsReleasesOrIsOnlyAnswered) {
  struct Case {
    const char* name;
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    EndReaction expected;
  };
  // The query is answered with 1 because Windows takes a zero answer as an objection to ending the
  // session.
  const Case cases[] = {
      {"close", kMessageClose, 0, 0, {EndStep::EndProgram, 0}},
      {"the session's end is asked: agreed", kMessageQueryEndSession, 0, kLogoff, {EndStep::Answer, 1}},
      {"the Restart Manager asks: agreed", kMessageQueryEndSession, 0, kEndSessionCloseApp, {EndStep::Answer, 1}},
      {"sign-out", kMessageEndSession, 1, kLogoff, {EndStep::Release, 0}},
      {"shutdown", kMessageEndSession, 1, kNoFlags, {EndStep::Release, 0}},
      {"forced shutdown", kMessageEndSession, 1, kCritical, {EndStep::Release, 0}},
      {"sign-out, forced", kMessageEndSession, 1, kLogoff | kCritical, {EndStep::Release, 0}},
      {"the Restart Manager closes the program", kMessageEndSession, 1, kEndSessionCloseApp, {EndStep::EndProgram, 0}},
      {"the Restart Manager, forced", kMessageEndSession, 1, kEndSessionCloseApp | kCritical, {EndStep::EndProgram, 0}},
      {"any non-zero wParam is the end", kMessageEndSession, 0x100, kLogoff, {EndStep::Release, 0}},
      {"sign-out cancelled", kMessageEndSession, 0, kLogoff, {EndStep::Answer, 0}},
      {"Restart Manager's close cancelled", kMessageEndSession, 0, kEndSessionCloseApp, {EndStep::Answer, 0}},
      {"a window's destruction is no request", kDestroy, 0, 0, {EndStep::None, 0}},
      {"the system menu's close arrives as WM_CLOSE", kSysCommand, 0xF060, 0, {EndStep::None, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReactToEndRequest(c.message, c.wParam, c.lParam), c.expected);
    // IsEndRequest sees the message number alone, so it has to be true for a cancelled end as
    // well: that one gives Answer, and None is left to messages that are no request.
    EXPECT_EQ(IsEndRequest(c.message), c.expected.step != EndStep::None);
  }
}

}  // namespace
}  // namespace tessel
