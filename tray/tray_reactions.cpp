/*
 * Stateless lookups that turn a window message into a route, a menu identifier into its item texts
 * and an icon image into its mode. ReactToTrayMessage takes the first matching route, and a
 * message that matches none keeps the default handling.
 */
#include "tray/tray_reactions.h"

#include <array>

#include "tray/end_requests.h"
#include "tray/ports.h"
#include "tray/tray_messages.h"

namespace tessel {
namespace {

// The order is the items' order in the menu. Static storage keeps the spans returned by
// MenuItemTexts valid after the call.
constexpr std::array kWithFirmwareItems{ModeItemText::Special, ModeItemText::Standard};
constexpr std::array kWithoutFirmwareItems{ModeItemText::Standard};

}  // namespace

TrayReaction ReactToTrayMessage(unsigned message, std::uintptr_t wParam, bool hasOwner, TrayMessageIds ids) {
  TrayReaction reaction;
  // The resume is acted on and the message still goes on to its handling below.
  reaction.applySavedMode =
      message == kMessagePowerBroadcast && (wParam & 0xFFFFU) == kPowerResumeAutomatic && hasOwner;
  // The zero test keeps message 0 from counting as a click when ids.callback is 0.
  if (message == ids.callback && message != 0) {
    reaction.route = TrayRoute::IconNotify;
  } else if (message == ids.taskbarCreated) {
    reaction.route = TrayRoute::ReAdd;
  } else if (message == kMessageSettingChange) {
    reaction.route = TrayRoute::DefaultThenReAdd;
  } else if (message == kMessageTimer && wParam == kTrayRetryTimer) {
    reaction.route = TrayRoute::RetryReAdd;
  } else if (message == kMessageTimer && wParam == kTrayShellChangeTimer) {
    // Without an owner to pass it to, an end request stays on the default route.
    reaction.route = TrayRoute::ShellChangeDue;
  } else if (IsEndRequest(message) && hasOwner) {
    // A close from outside reaches this window too: the program ends, not just this window.
    reaction.route = TrayRoute::EndRequest;
  }
  return reaction;
}

std::span<const ModeItemText> MenuItemTexts(unsigned menuId) {
  if (menuId == static_cast<unsigned>(kTrayIdWithFirmware)) return kWithFirmwareItems;
  // Any identifier other than kTrayIdWithFirmware gets the single standard item.
  return kWithoutFirmwareItems;
}

std::optional<ModeItemText> ModeShownBy(TrayImage image) {
  switch (image) {
    case TrayImage::Special:
      return ModeItemText::Special;
    case TrayImage::Standard:
      return ModeItemText::Standard;
    case TrayImage::Main:
      break;
  }
  return std::nullopt;
}

}  // namespace tessel
