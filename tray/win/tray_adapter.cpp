#include "tray/win/tray_adapter.h"

namespace tessel {

void TrayAdapter::ShowModeBalloon(bool special) {
  m_tray.ShowInfoBalloon(special ? m_tray.Texts().special : m_tray.Texts().standard);
}

}  // namespace tessel
