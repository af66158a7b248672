#include "tray/win/tray_adapter.h"

namespace tessel {

void TrayAdapter::ShowModeBalloon(bool special) {
  m_tray.ShowInfoBalloon(special ? m_tray.m_strSpecialText : m_tray.m_strStandardText);
}

}  // namespace tessel
