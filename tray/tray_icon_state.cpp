/*
 * Works out when the retry timer starts or stops and what a notification on the icon leads to,
 * leaving the shell calls to its callers. ReadIconNotify brings both callback forms into one
 * IconNotify, which IconMenuRules::OnNotify turns into an answer or a menu. OnNotify marks the
 * menu open as it answers ShowMenu, so MenuClosed must follow, or later requests open nothing.
 */
#include "tray/tray_icon_state.h"

#include <utility>

#include "tray/ports.h"

namespace tessel {

RetryTimer TrayIconState::FollowRetryTimer() {
  // Only a change is answered: two refused re-adds in a row give Start, then Leave. Ending while
  // lost gives Stop.
  const bool wanted = Lost() && !m_bEnded;
  if (wanted == m_bRetrying) return RetryTimer::Leave;
  m_bRetrying = wanted;
  return wanted ? RetryTimer::Start : RetryTimer::Stop;
}

bool TrayIconState::MarkDefaultItem(int position) {
  if (m_nDefaultItem == position && m_bDefaultByPosition) return false;
  m_nDefaultItem = position;
  m_bDefaultByPosition = true;
  return true;
}

IconNotify ReadIconNotify(unsigned iconId, std::uintptr_t wParam, std::uintptr_t lParam) {
  IconNotify notify;
  // With identifier 131 (0x83), an lParam of 0x00830400 is version 4, event 0x0400. Without the
  // zero test, identifier 0 would match any version 0 lParam with an empty high word.
  if (iconId != 0 && ((lParam >> 16) & 0xFFFF) == iconId) {
    notify.version4 = true;
    notify.id = iconId;
    notify.event = static_cast<unsigned>(lParam & 0xFFFF);
    // Signed words: a monitor left of or above the primary one has negative coordinates.
    notify.anchorX = static_cast<std::int16_t>(wParam & 0xFFFF);
    notify.anchorY = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
    return notify;
  }
  notify.id = wParam;
  notify.event = static_cast<unsigned>(lParam & 0xFFFF);  // only the low word counts
  return notify;
}

IconNotifyAction ClassifyIconNotify(unsigned iconId, unsigned notifiedId, bool hasMainWindow, unsigned mouseEvent) {
  if (notifiedId != iconId || !hasMainWindow) return IconNotifyAction::AnswerZero;
  const unsigned mouse = mouseEvent & 0xFFFF;
  if (mouse != kMouseRightButtonUp && mouse != kMouseLeftButtonUp) return IconNotifyAction::AnswerOne;
  return IconNotifyAction::ShowMenu;
}

IconNotifyDecision IconMenuRules::OnNotify(unsigned iconId, bool hasMainWindow, std::uintptr_t wParam,
                                           std::uintptr_t lParam) {
  const IconNotify notify = ReadIconNotify(iconId, wParam, lParam);
  if (notify.id != iconId || !hasMainWindow) return {IconNotifyAction::AnswerZero};
  IconNotifyDecision decision;
  if (!notify.version4) {
    decision.action = ClassifyIconNotify(iconId, iconId, true, notify.event);
  } else {
    // Every version 4 event for this icon replaces the remembered one, even while a menu is open,
    // so only directly consecutive events pair up: 0x0202 then 0x0400 opens at the cursor, but
    // another event between them moves the menu to the anchor.
    const unsigned previous = std::exchange(m_lastVersion4Event, notify.event);
    const bool byMouse = (notify.event == kNotifySelect && previous == kMouseLeftButtonUp) ||
                         (notify.event == kContextMenu && previous == kMouseRightButtonUp);
    if (notify.event == kNotifySelect || notify.event == kNotifyKeySelect || notify.event == kContextMenu) {
      decision.action = IconNotifyAction::ShowMenu;
      if (!byMouse) decision = {IconNotifyAction::ShowMenu, MenuPlace::Anchor, notify.anchorX, notify.anchorY};
    }
  }
  if (decision.action != IconNotifyAction::ShowMenu) return decision;
  // Returning before the flags are written keeps m_bOpenedByKeyboard true to the request that
  // opened the menu.
  if (m_bMenuOpen) return {IconNotifyAction::AnswerOne};
  m_bMenuOpen = true;
  m_bOpenedByKeyboard = decision.place == MenuPlace::Anchor;
  return decision;
}

bool IconMenuRules::MenuClosed() {
  m_bMenuOpen = false;
  // Forgotten so that a button release seen before the close cannot make the next keyboard request
  // look like a click.
  m_lastVersion4Event = 0;
  return std::exchange(m_bOpenedByKeyboard, false);
}

std::optional<int> ItemToUncheck(unsigned iconId, int defaultItem) {
  if (iconId != static_cast<unsigned>(kTrayIdWithFirmware)) return std::nullopt;
  // Flips between positions 0 and 1: 0 gives -1 & 1 = 1, and 1 gives 0 & 1 = 0.
  return (defaultItem - 1) & 1;
}

std::optional<int> ItemToGray(unsigned iconId, std::optional<int> lockedItem) {
  if (iconId != static_cast<unsigned>(kTrayIdWithFirmware) || !lockedItem) return std::nullopt;
  return (*lockedItem - 1) & 1;
}

}  // namespace tessel
