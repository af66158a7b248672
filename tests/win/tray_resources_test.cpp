// The tray program's icons as they are built into Tessel.exe and loaded, and the picture a minimised
// main window paints.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "resources/event_ids.h"
#include "resources/resource_ids.h"
#include "sim/common/dib_canvas.h"
#include "sim/common/win_process.h"
#include "tray/icon_sizes.h"
#include "tray/win/dialog_icons.h"
#include "winui/window.h"

namespace tessel::testing {
namespace {

struct IconImage {
  int size;
  int bitsPerPixel;
  WORD resourceId;
};

// The images of icon `id` as its group resource lists them.
std::vector<IconImage> ImagesOf(HMODULE module, int id) {
  std::vector<IconImage> images;
  const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  if (found == nullptr) return images;
  const auto* bytes = static_cast<const std::uint8_t*>(::LockResource(::LoadResource(module, found)));
  const DWORD length = ::SizeofResource(module, found);
  if (bytes == nullptr || length < 6) return images;
  const unsigned count = bytes[4] | (bytes[5] << 8);
  for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= length; ++i) {
    const std::uint8_t* entry = bytes + 6 + 14 * i;  // width, height, colours, reserved, planes, bits, size, id
    const int size = entry[0] == 0 ? 256 : entry[0];
    images.push_back({size, entry[6] | (entry[7] << 8), static_cast<WORD>(entry[12] | (entry[13] << 8))});
  }
  return images;
}

// The icon's pixels drawn at its own size onto white, as 32-bit words.
std::vector<std::uint32_t> Pixels(HICON icon, int size) {
  const DibCanvas canvas(size, size);
  if (!canvas.ok()) {
    ADD_FAILURE() << "no canvas of " << size << " px";
    return {};
  }
  canvas.Clear();
  ::DrawIconEx(canvas.dc(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  ::GdiFlush();
  return {canvas.pixels(), canvas.pixels() + static_cast<std::ptrdiff_t>(size) * size};
}

int WidthOf(HICON icon) {
  ICONINFO info{};
  if (::GetIconInfo(icon, &info) == FALSE) return 0;
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

class TesselResources : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module = ::LoadLibraryExW((BinFolder() + L"Tessel.exe").c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m_module, nullptr);
  }
  void TearDown() override { ::FreeLibrary(m_module); }
  HMODULE m_module = nullptr;
};

// Each notification-area size (small icons at 100, 125, 150, 175 and 200 % scaling) has its own image.
TEST_F(TesselResources, IconsCarryAnImageForEveryTraySize) {
  const std::vector<int> tray(kTrayIconFrames.begin(), kTrayIconFrames.end());
  const std::map<int, std::vector<int>> expected = {
      {IDI_TESSEL_PROGRAM, {16, 20, 24, 28, 32, 48, 64}},
      {IDI_TESSEL_SPECIAL, tray},
      {IDI_TESSEL_STANDARD, tray},
  };
  for (const auto& [id, sizes] : expected) {
    std::vector<int> found;
    for (const auto& image : ImagesOf(m_module, id)) {
      found.push_back(image.size);
      EXPECT_EQ(image.bitsPerPixel, 32) << "icon " << id << " at " << image.size;
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, sizes) << "icon " << id;
  }
}

// The tray image at a size is that size's own picture, not another one scaled.
TEST_F(TesselResources, TrayImagesLoadAtTheRequestedSizeFromThePictureDrawnForIt) {
  for (const int id : {IDI_TESSEL_SPECIAL, IDI_TESSEL_STANDARD}) {
    for (const auto& image : ImagesOf(m_module, id)) {
      const auto loaded = LoadTrayImage(m_module, id, image.size);
      ASSERT_TRUE(loaded) << id << " at " << image.size;
      EXPECT_EQ(WidthOf(loaded.get()), image.size);

      const HRSRC single = ::FindResourceW(m_module, MAKEINTRESOURCEW(image.resourceId), MAKEINTRESOURCEW(3));
      ASSERT_NE(single, nullptr);
      auto* bytes = static_cast<BYTE*>(::LockResource(::LoadResource(m_module, single)));
      const winui::unique_icon drawn(::CreateIconFromResourceEx(bytes, ::SizeofResource(m_module, single), TRUE,
                                                                0x00030000, image.size, image.size, 0));
      ASSERT_TRUE(drawn);
      EXPECT_EQ(Pixels(loaded.get(), image.size), Pixels(drawn.get(), image.size)) << id << " at " << image.size;
    }
  }
  // The pictures differ: 20 pixels is not the 16 pixel picture scaled up.
  const auto at16 = LoadTrayImage(m_module, IDI_TESSEL_SPECIAL, 16);
  const auto at20 = LoadTrayImage(m_module, IDI_TESSEL_SPECIAL, 20);
  const winui::unique_icon scaled(static_cast<HICON>(::CopyImage(at16.get(), IMAGE_ICON, 20, 20, 0)));
  EXPECT_NE(Pixels(at20.get(), 20), Pixels(scaled.get(), 20));
}

// The program icon's large pictures are stored PNG-compressed; the loader reads them as the 16 pixel
// picture scaled by whole pixels, which is what they hold.
TEST_F(TesselResources, LargeProgramPicturesLoadAsThe16PixelPictureScaled) {
  const winui::unique_icon small(static_cast<HICON>(
      ::LoadImageW(m_module, MAKEINTRESOURCEW(IDI_TESSEL_PROGRAM), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR)));
  ASSERT_TRUE(small);
  const std::vector<std::uint32_t> at16 = Pixels(small.get(), 16);
  for (const int size : {48, 64}) {
    const winui::unique_icon large(static_cast<HICON>(
        ::LoadImageW(m_module, MAKEINTRESOURCEW(IDI_TESSEL_PROGRAM), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    ASSERT_TRUE(large) << size;
    EXPECT_EQ(WidthOf(large.get()), size);
    const std::vector<std::uint32_t> pixels = Pixels(large.get(), size);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size) * size);
    const int scale = size / 16;
    std::vector<std::uint32_t> expected;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) expected.push_back(at16[static_cast<std::size_t>(y / scale) * 16 + x / scale]);
    }
    EXPECT_EQ(pixels, expected) << size;
  }
}

// The dialog's icons have the size of the system's small icons at the taskbar's scale, which the
// notification area shows.
TEST(DialogIconsTest, LoadedAtTheSmallIconSize) {
  const winui::Dialog neverCreated(IDD_TESSEL_DIALOG);
  const DialogIcons icons(neverCreated);
  const int small = ::GetSystemMetricsForDpi(SM_CXSMICON, TaskbarDpi());
  for (const auto image : {TrayImage::Main, TrayImage::Special, TrayImage::Standard}) {
    ASSERT_NE(icons.For(image), nullptr);
    EXPECT_EQ(WidthOf(icons.For(image)), small);
  }
  EXPECT_EQ(icons.MainIcon(), icons.For(TrayImage::Main));
  EXPECT_NE(icons.For(TrayImage::Main), icons.For(TrayImage::Special));  // loaded twice, as two handles
}

// The image resource of the picture drawn at `frame` pixels for icon `id`, made into an icon of `size`.
winui::unique_icon FrameAt(HMODULE module, int id, int frame, int size) {
  for (const auto& image : ImagesOf(module, id)) {
    if (image.size != frame) continue;
    const HRSRC single = ::FindResourceW(module, MAKEINTRESOURCEW(image.resourceId), MAKEINTRESOURCEW(3));
    if (single == nullptr) break;
    auto* bytes = static_cast<BYTE*>(::LockResource(::LoadResource(module, single)));
    return winui::unique_icon(
        ::CreateIconFromResourceEx(bytes, ::SizeofResource(module, single), TRUE, 0x00030000, size, size, 0));
  }
  return {};
}

// At each scale the dialog's icons have the system's small-icon size for it and come from the picture
// the rule chooses: a drawn picture as it is; a size without one from the next larger picture, not the
// smaller one enlarged.
TEST(DialogIconsTest, AtEachScaleTheSmallIconSizeFromTheChosenPicture) {
  const HMODULE program = ::GetModuleHandleW(nullptr);
  const winui::Dialog neverCreated(IDD_TESSEL_DIALOG);
  for (const unsigned dpi : {96U, 120U, 144U, 168U, 192U, 108U, 240U}) {
    SCOPED_TRACE(dpi);
    const TrayIconChoice choice = ChooseTrayIcon(dpi);
    const DialogIcons icons(neverCreated, dpi);
    EXPECT_EQ(icons.Size(), ::GetSystemMetricsForDpi(SM_CXSMICON, dpi));
    for (const auto& [image, id] :
         {std::pair{TrayImage::Main, IDI_TESSEL_SPECIAL}, std::pair{TrayImage::Special, IDI_TESSEL_SPECIAL},
          std::pair{TrayImage::Standard, IDI_TESSEL_STANDARD}}) {
      ASSERT_NE(icons.For(image), nullptr);
      EXPECT_EQ(WidthOf(icons.For(image)), choice.size);
      const auto chosen = FrameAt(program, id, choice.frame, choice.size);
      ASSERT_TRUE(chosen);
      EXPECT_EQ(Pixels(icons.For(image), choice.size), Pixels(chosen.get(), choice.size)) << id;
      if (choice.Exact()) continue;
      const auto smaller = FrameAt(program, id, kTrayIconFrames.front(), choice.size);
      EXPECT_NE(Pixels(icons.For(image), choice.size), Pixels(smaller.get(), choice.size)) << id;
    }
  }
}

// After a change of scale the image shown is asked for at the new size; every size loaded keeps its
// handles, which the shell or the window may still hold, and a size asked for again gives them back.
TEST(DialogIconsTest, RescaleAnswersTheShownImageAtTheNewSizeAndKeepsEarlierHandles) {
  const winui::Dialog neverCreated(IDD_TESSEL_DIALOG);
  DialogIcons icons(neverCreated, 96);
  const HICON main96 = icons.MainIcon();
  const HICON special96 = icons.For(TrayImage::Special);
  const HICON standard96 = icons.For(TrayImage::Standard);

  const HICON standard144 = icons.Rescale(standard96, 144);
  EXPECT_EQ(icons.Size(), 24);
  EXPECT_EQ(standard144, icons.For(TrayImage::Standard));
  EXPECT_NE(standard144, standard96);
  EXPECT_EQ(WidthOf(standard144), 24);
  EXPECT_EQ(icons.Rescale(main96, 144), icons.MainIcon());
  EXPECT_EQ(icons.Rescale(special96, 144), icons.For(TrayImage::Special));
  EXPECT_EQ(WidthOf(icons.Rescale(standard144, 168)), 28) << "a handle of any size loaded";

  EXPECT_EQ(icons.Rescale(standard144, 96), standard96) << "the first size's own handles again";
  EXPECT_EQ(icons.MainIcon(), main96);
  EXPECT_EQ(WidthOf(standard144), 24) << "an earlier size's handle is still an icon";

  const auto foreign = LoadTrayImage(::GetModuleHandleW(nullptr), IDI_TESSEL_SPECIAL, 16);
  EXPECT_EQ(icons.Rescale(foreign.get(), 144), foreign.get());
  EXPECT_EQ(icons.Rescale(nullptr, 144), nullptr);
}

// The program declares per-monitor (v2) awareness, and per-monitor for systems that know only that.
TEST_F(TesselResources, ManifestDeclaresPerMonitorV2Awareness) {
  const HRSRC found = ::FindResourceW(m_module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(m_module, found)));
  const std::string manifest(bytes, ::SizeofResource(m_module, found));
  EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                          "PerMonitorV2, PerMonitor</dpiAwareness>"),
            std::string::npos);
  EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm"
                          "</dpiAware>"),
            std::string::npos);
}

class EraseRecorder final : public winui::Window {
 public:
  std::vector<WPARAM> erasedOn;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_ICONERASEBKGND) {
      erasedOn.push_back(wParam);
      return 1;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

TEST(MinimizedPaint, ErasesTheIconBackgroundAndDrawsTheIconCentred) {
  EraseRecorder window;
  ASSERT_TRUE(window.Create(L"PaintTestWindow", L"", WS_POPUP | WS_MINIMIZE, 0, 0, 0, 200, 120, nullptr));
  RECT client{};
  ::GetClientRect(window.hwnd(), &client);
  const int iconSize = ::GetSystemMetrics(SM_CXICON);
  const int x = (client.right - iconSize + 1) / 2;
  const int y = (client.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2;

  const winui::unique_icon icon(static_cast<HICON>(::LoadImageW(
      ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TESSEL_STANDARD), IMAGE_ICON, iconSize, iconSize, 0)));
  ASSERT_TRUE(icon);
  // Painted on a canvas whose origin sits in its middle, so that the icon lands on it wherever the
  // client area of a minimised window puts it.
  const int canvas = 512;
  const DibCanvas paper(canvas, canvas);
  ASSERT_TRUE(paper.ok());
  paper.Clear();
  const HDC memory = paper.dc();
  ::SetViewportOrgEx(memory, canvas / 2, canvas / 2, nullptr);

  PaintMinimizedIcon(window.hwnd(), memory, icon.get());
  ::GdiFlush();

  EXPECT_EQ(window.erasedOn, std::vector<WPARAM>{reinterpret_cast<WPARAM>(memory)});
  const std::uint32_t* painted = paper.pixels();
  const auto reference = Pixels(icon.get(), iconSize);
  int differing = 0;
  int drawn = 0;
  for (int row = 0; row < canvas; ++row) {
    for (int column = 0; column < canvas; ++column) {
      const int iconRow = row - canvas / 2 - y;
      const int iconColumn = column - canvas / 2 - x;
      const bool inside = iconRow >= 0 && iconRow < iconSize && iconColumn >= 0 && iconColumn < iconSize;
      const std::uint32_t want =
          inside ? reference[static_cast<std::size_t>(iconRow * iconSize + iconColumn)] : 0x00FFFFFFu;
      const std::uint32_t got = painted[row * canvas + column] & 0x00FFFFFFu;
      if ((want & 0x00FFFFFFu) != got) ++differing;
      if (inside && got != 0x00FFFFFFu) ++drawn;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(drawn, iconSize * iconSize / 2);
}

// A dialog of our own window layer with the main dialog's icon handling, kept out of sight as the main
// dialog is.
class IconDialog final : public winui::Dialog {
 public:
  explicit IconDialog(HICON icon) : Dialog(IDD_TESSEL_DIALOG), m_icon(icon) {}
  std::vector<WPARAM> erasedOn;

 protected:
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_WINDOWPOSCHANGING) {
      reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
      return false;
    }
    if (message == WM_ICONERASEBKGND) erasedOn.push_back(wParam);
    if (HandleDialogIconMessage(hwnd(), m_icon, message, result)) return true;
    return Dialog::HandleMessage(message, wParam, lParam, result);
  }

 private:
  HICON m_icon;
};

// Every event the program reports has its text in the program's message table, as the event viewer
// reads it through the registered source: with the event's strings put in.
TEST_F(TesselResources, MessageTableHoldsTheTextOfEveryEvent) {
  struct Case {
    EventId id;
    std::vector<const wchar_t*> strings;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {kEventStarted,
       {L"1.0.0.7", L"Standard F1-F12 mode", L"policy"},
       L"Tessel 1.0.0.7 started. Function key mode applied: Standard F1-F12 mode (from policy).\r\n"},
      {kEventEnded,
       {L"1.0.0.7"},
       L"Tessel 1.0.0.7 ended cleanly: the keyboard driver was released and the notification-area icon removed.\r\n"},
      {kEventWmiConnectionFailed,
       {L"Could not connect. Error code = 0x8004100e"},
       L"The connection to the firmware's WMI namespace ROOT\\WMI failed: Could not connect. Error code = "
       L"0x8004100e\r\n"},
      {kEventFirmwareWriteFailed,
       {L"5", L"80041008"},
       L"The firmware did not take a command (WMIACPI_IO): command 5, result 80041008.\r\n"},
      {kEventSmbiosReadFailed,
       {L"ffffffff"},
       L"The firmware's SMBIOS tables (MSSmBios_RawSMBiosTables) could not be read: result ffffffff.\r\n"},
      {kEventHotKeyWriteFailed,
       {L"5", L"80041003"},
       L"The firmware did not carry out top-row key 5 (WMIACPI_IO): result 80041003.\r\n"},
      {kEventModeFileWriteFailed,
       {L"5"},
       L"The function key mode could not be saved in the mode state file C:\\Users\\Public\\TAVRO\\Kor.ini: "
       L"result 5.\r\n"},
      {kEventSupportPageFailed,
       {L"2", L"483"},
       L"The support page could not be opened: iexplore.exe error 2, default handler error 483.\r\n"},
      {kEventPolicyApplied,
       {L"FnKeyMode", L"Standard F1-F12 mode"},
       L"Group Policy setting FnKeyMode applies: Standard F1-F12 mode.\r\n"},
      {kEventPolicyIgnored,
       {L"FnKeyMode", L"7 is not 0 or 1"},
       L"Group Policy setting FnKeyMode is ignored: 7 is not 0 or 1.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.number);
    std::vector<DWORD_PTR> arguments;
    for (const wchar_t* text : c.strings) arguments.push_back(reinterpret_cast<DWORD_PTR>(text));
    std::array<wchar_t, 512> text{};
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                             (arguments.empty() ? FORMAT_MESSAGE_IGNORE_INSERTS : 0),
                         m_module, MessageId(c.id), 0x409, text.data(), static_cast<DWORD>(text.size()),
                         arguments.empty() ? nullptr : reinterpret_cast<va_list*>(arguments.data()));
    ASSERT_NE(length, 0U) << "no text for message " << std::hex << MessageId(c.id) << ", error " << ::GetLastError();
    EXPECT_EQ(std::wstring(text.data(), length), c.expected);
  }
}

TEST(DialogIconMessages, DragIconQueryAnswersTheIconAndOnlyAMinimisedDialogPaintsIt) {
  const auto icon = LoadTrayImage(::GetModuleHandleW(nullptr), IDI_TESSEL_SPECIAL, 16);
  IconDialog dialog(icon.get());
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  EXPECT_EQ(::SendMessageW(dialog.hwnd(), WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(icon.get()));

  ::SendMessageW(dialog.hwnd(), WM_PAINT, 0, 0);
  EXPECT_TRUE(dialog.erasedOn.empty()) << "painted the icon while not minimised";

  ::ShowWindow(dialog.hwnd(), SW_MINIMIZE);
  ASSERT_TRUE(::IsIconic(dialog.hwnd()));
  ::SendMessageW(dialog.hwnd(), WM_PAINT, 0, 0);
  EXPECT_FALSE(dialog.erasedOn.empty()) << "no icon painted while minimised";
  EXPECT_FALSE(::IsWindowVisible(dialog.hwnd()));
  dialog.EndDialog(0);
}

}  // namespace
}  // namespace tessel::testing
