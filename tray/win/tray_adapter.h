// TrayView over the notification-area icon: the logic names images and modes, this turns them into
// the dialog's icon handles and the tray's localized texts.
#pragma once

#include "tray/ports.h"
#include "tray/win/dialog_icons.h"
#include "tray/win/system_tray.h"

namespace tessel {

class TrayAdapter final : public TrayView {
 public:
  TrayAdapter(CSystemTray& tray, const DialogIcons& icons, TrayOwner& owner)
      : m_tray(tray), m_icons(icons), m_owner(owner) {}

  void SetOwner() override { m_tray.SetOwner(&m_owner); }
  void SetEnabled(bool enabled) override { m_tray.SetEnabled(enabled); }
  bool AddTrayIcon(TrayImage image, int id) override {
    return m_tray.AddTrayIcon(m_icons.For(image), static_cast<UINT>(id));
  }
  void RemoveTrayIcon() override { m_tray.RemoveTrayIcon(); }
  // The tooltip names the mode the new image shows.
  void ChangeIcon(TrayImage image) override;
  void MarkDefaultItem(int position) override { m_tray.MarkDefaultItem(position); }
  void LockModeItem(std::optional<int> position) override { m_tray.LockModeItem(position); }
  void ShowModeBalloon(bool special) override;

 private:
  CSystemTray& m_tray;
  const DialogIcons& m_icons;
  TrayOwner& m_owner;
};

}  // namespace tessel
