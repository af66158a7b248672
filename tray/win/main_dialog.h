// The hidden main dialog: turns its messages into calls on the program's controller. The program's
// root builds the adapters of the controller's ports around this window and attaches the controller.
#pragma once

#include <windows.h>

#include "tray/tessel_controller.h"
#include "tray/win/dialog_icons.h"
#include "tray/win/system_tray.h"
#include "winui/dialog.h"

namespace tessel {

class MainDialog final : public winui::Dialog, public TrayOwner {
 public:
  // `keyEvent`: the registered "Huxel_GetKeyEvent" message, which the capture library posts.
  explicit MainDialog(UINT keyEvent);

  // Before DoModal: the controller that the messages go to and the icons the dialog paints.
  void Attach(TesselController& controller, const DialogIcons& icons);

  // TrayOwner
  HWND MainWindow() const override { return hwnd(); }
  const std::wstring& ConfigFile() const override { return m_pController->ConfigFile(); }
  void ApplySavedMode() override { m_pController->ApplySavedMode(); }

 protected:
  BOOL OnInitDialog() override;
  // WM_CLOSE, which the dialog manager turns into Cancel: the controller's end, then the dialog's.
  void OnCancel() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  UINT m_uKeyEvent;
  TesselController* m_pController = nullptr;
  const DialogIcons* m_pIcons = nullptr;
};

}  // namespace tessel
