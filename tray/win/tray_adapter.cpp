/*
 * Turns a TrayImage into its icon and, where the image shows a mode, passes that mode to the tray.
 */
#include "tray/win/tray_adapter.h"

namespace tessel {

void TrayAdapter::ChangeIcon(TrayImage image) {
  m_tray.ChangeIcon(m_icons.For(image));
  if (const auto mode = ModeShownBy(image)) m_tray.ShowMode(*mode);
}

void TrayAdapter::ShowModeBalloon(bool special) {
  m_tray.ShowInfoBalloon(ModeText(m_tray.Texts(), special ? ModeItemText::Special : ModeItemText::Standard));
}

}  // namespace tessel
