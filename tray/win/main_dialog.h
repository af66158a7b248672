// The hidden main dialog: turns its messages into calls on the program's controller. The program's
// root builds the adapters of the controller's ports around this window and attaches the controller.
#pragma once

#include <windows.h>

#include "tray/tessel_controller.h"
#include "tray/win/dialog_icons.h"
#include "tray/win/end_route.h"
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
  // A close or end-of-session request to this dialog, its owner or the tray's window: the controller's
  // one end, and the dialog's end when the program is to close.
  LRESULT OnEndRequest(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  BOOL OnInitDialog() override;
  // The template's OK and Cancel buttons, which Enter, Space and Esc reach: nothing.
  void OnOK() override;
  void OnCancel() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  UINT m_uKeyEvent;
  TesselController* m_pController = nullptr;
  const DialogIcons* m_pIcons = nullptr;
};

}  // namespace tessel
