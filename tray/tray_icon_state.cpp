#include "tray/tray_icon_state.h"

#include "tray/ports.h"

namespace tessel {

RetryTimer TrayIconState::FollowRetryTimer() {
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

IconNotifyAction ClassifyIconNotify(unsigned iconId, unsigned notifiedId, bool hasMainWindow, unsigned mouseEvent) {
  if (notifiedId != iconId || !hasMainWindow) return IconNotifyAction::AnswerZero;
  const unsigned mouse = mouseEvent & 0xFFFF;
  if (mouse != kMouseRightButtonUp && mouse != kMouseLeftButtonUp) return IconNotifyAction::AnswerOne;
  return IconNotifyAction::ShowMenu;
}

std::optional<int> ItemToUncheck(unsigned iconId, int defaultItem) {
  if (iconId != static_cast<unsigned>(kTrayIdWithFirmware)) return std::nullopt;
  return (defaultItem - 1) & 1;
}

std::optional<int> ItemToGray(unsigned iconId, std::optional<int> lockedItem) {
  if (iconId != static_cast<unsigned>(kTrayIdWithFirmware) || !lockedItem) return std::nullopt;
  return (*lockedItem - 1) & 1;
}

}  // namespace tessel
