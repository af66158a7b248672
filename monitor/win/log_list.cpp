/*
 * Carries out the log model's calls as messages to the attached list view, whose handle is the
 * only state kept here. Attach must come before the other calls, and a row must be inserted before
 * its texts are set. All column fitting runs through SizeColumnToHeader, whether for new columns,
 * for column 1 alone or after a change of scale.
 */
#include "monitor/win/log_list.h"

#include <commctrl.h>

#include <iterator>

#include "winui/system_functions.h"

namespace huxel {

void SizeColumnToHeader(HWND list, int column) {
  ::SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
  wchar_t title[64] = {};
  LVCOLUMNW read{};
  read.mask = LVCF_TEXT;
  read.pszText = title;
  read.cchTextMax = static_cast<int>(std::size(title));
  // Without the title its width can't be measured, so the list's own sizing stands.
  if (::SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&read)) == FALSE) {
    return;
  }
  const auto sized = static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
  const auto titleWidth =
      static_cast<int>(::SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(title)));
  // At 96 DPI a title 40 px wide needs 40 + 16 = 56: a column the list made 51 wide is widened to
  // 56, one made 80 wide for its contents stays.
  const int width = HeaderFitWidth(sized, titleWidth, winui::WindowDpi(list));
  if (width != sized) {
    ::SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
  }
}

void LogList::RemoveColumns() {
  // The remaining columns move down after each deletion, so index 0 is deleted until the list
  // reports that none is left.
  while (::SendMessageW(m_list, LVM_DELETECOLUMN, 0, 0) != FALSE) {
  }
}

std::size_t LogList::AddColumns(std::span<const wchar_t* const> titles) {
  std::size_t count = 0;
  for (const wchar_t* title : titles) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.pszText = const_cast<wchar_t*>(title);
    column.iSubItem = static_cast<int>(count);
    // Stopping at the first failure keeps the columns that went in an unbroken run from 0, which
    // the returned count describes.
    if (::SendMessageW(m_list, LVM_INSERTCOLUMNW, count, reinterpret_cast<LPARAM>(&column)) < 0) break;
    ++count;
  }
  ::SendMessageW(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  // Sized only once all are in: the list stretches its last column over the space left, and during
  // insertion each new column would be the last.
  for (std::size_t i = 0; i < count; ++i) SizeColumnToHeader(m_list, static_cast<int>(i));
  return count;
}

void LogList::DeleteAllRows() { ::SendMessageW(m_list, LVM_DELETEALLITEMS, 0, 0); }

void LogList::DeleteFirstRows(std::size_t rows) {
  // Row 0 each time, because the rows below move up as it goes.
  for (std::size_t i = 0; i < rows; ++i) ::SendMessageW(m_list, LVM_DELETEITEM, 0, 0);
}

std::size_t LogList::RowCount() const {
  return static_cast<std::size_t>(::SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0));
}

std::optional<std::size_t> LogList::InsertRow(std::size_t at, const std::wstring& index) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(at);
  item.pszText = const_cast<wchar_t*>(index.c_str());
  // The list answers with the row's actual position, or -1 on failure, which must be caught before
  // the cast to an unsigned type.
  const auto inserted = static_cast<int>(::SendMessageW(m_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (inserted < 0) return std::nullopt;
  return static_cast<std::size_t>(inserted);
}

void LogList::SetText(std::size_t row, std::size_t column, const std::wstring& text) {
  LVITEMW cell{};
  cell.iSubItem = static_cast<int>(column);
  cell.pszText = const_cast<wchar_t*>(text.c_str());
  ::SendMessageW(m_list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
}

int LogList::TextWidth(const std::wstring& text) const {
  return static_cast<int>(::SendMessageW(m_list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void LogList::SizeColumn1ToContents() { SizeColumnToHeader(m_list, 1); }

void LogList::FitColumns() {
  const auto header = reinterpret_cast<HWND>(::SendMessageW(m_list, LVM_GETHEADER, 0, 0));
  // The count comes from the header itself, so the loop follows whichever layout is in the list
  // now.
  const auto columns = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int column = 0; column < columns; ++column) SizeColumnToHeader(m_list, column);
}

bool LogList::Shown() const { return ::IsWindowVisible(m_list) != FALSE; }

void LogList::SetRedraw(bool redraw) { ::SendMessageW(m_list, WM_SETREDRAW, redraw ? TRUE : FALSE, 0); }

void LogList::ScrollTo(std::size_t row) {
  ::SendMessageW(m_list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), TRUE);  // partly is enough
}

}  // namespace huxel
