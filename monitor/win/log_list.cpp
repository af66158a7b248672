#include "monitor/win/log_list.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace huxel {

void LogList::SetColumns(std::span<const wchar_t* const> columns) {
  // Every column goes, whichever layout was there before: a fixed count would leave stale ones.
  while (::SendMessageW(m_list, LVM_DELETECOLUMN, 0, 0) != FALSE) {
  }
  Clear();
  m_columnCount = 0;
  for (const wchar_t* title : columns) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.pszText = const_cast<wchar_t*>(title);
    column.iSubItem = static_cast<int>(m_columnCount);
    if (::SendMessageW(m_list, LVM_INSERTCOLUMNW, m_columnCount, reinterpret_cast<LPARAM>(&column)) < 0) break;
    ++m_columnCount;
  }
  ::SendMessageW(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (std::size_t i = 0; i < m_columnCount; ++i) {
    ::SendMessageW(m_list, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
  }
}

bool LogList::Queue(MonitorRow row) {
  m_pending.push_back(std::move(row));
  return m_pending.size() == 1;
}

void LogList::Flush(bool bounded) {
  if (m_pending.empty()) return;
  std::size_t skipped = 0;
  if (bounded) {
    const std::size_t rows = RowCount();
    const std::size_t total = rows + m_pending.size();
    if (total >= kHiddenLogRows + kHiddenLogTrimRows) {
      const std::size_t excess = total - kHiddenLogRows;
      DeleteOldest(std::min(excess, rows));
      skipped = excess - std::min(excess, rows);
    }
  }
  m_nextIndex += skipped;
  // Nothing is painted while a batch goes in; the list repaints once afterwards. That repaint is of the
  // whole list, so a single row goes in the plain way, which repaints only what it changes.
  const bool quiet = m_pending.size() - skipped > 1 && ::IsWindowVisible(m_list) != FALSE;
  if (quiet) ::SendMessageW(m_list, WM_SETREDRAW, FALSE, 0);
  bool resize = false;
  int last = -1;
  for (std::size_t i = skipped; i < m_pending.size(); ++i) {
    const MonitorRow& row = m_pending[i];
    last = static_cast<int>(RowCount());
    Insert(last, row);
    resize = resize || row.resizesColumn1;
  }
  m_pending.clear();
  // The list's own sizing to header and contents reads every row: it is only asked when its answer
  // can have changed, that is when a wider text came. Rows only grow in between.
  if (resize && m_columnCount >= 2 && m_column1Widest > m_column1SizedFor) {
    ::SendMessageW(m_list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
    m_column1SizedFor = m_column1Widest;
  }
  if (quiet) ::SendMessageW(m_list, WM_SETREDRAW, TRUE, 0);
  if (last >= 0) ::SendMessageW(m_list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(last), TRUE);  // partly is enough
}

void LogList::Insert(int at, const MonitorRow& row) {
  const std::wstring index = RowIndexText(m_nextIndex++);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = at;
  item.pszText = const_cast<wchar_t*>(index.c_str());
  const auto inserted = static_cast<int>(::SendMessageW(m_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (inserted < 0) return;
  // Texts for columns the layout does not have are dropped.
  const std::size_t shown = std::min(row.texts.size(), m_columnCount > 0 ? m_columnCount - 1 : 0);
  for (std::size_t i = 0; i < shown; ++i) {
    LVITEMW cell{};
    cell.iSubItem = static_cast<int>(i + 1);
    cell.pszText = const_cast<wchar_t*>(row.texts[i].c_str());
    ::SendMessageW(m_list, LVM_SETITEMTEXTW, static_cast<WPARAM>(inserted), reinterpret_cast<LPARAM>(&cell));
  }
  if (shown > 0 && !row.texts[0].empty()) {
    const auto width = static_cast<int>(
        ::SendMessageW(m_list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(row.texts[0].c_str())));
    m_column1Widest = std::max(m_column1Widest, width);
  }
}

void LogList::DeleteOldest(std::size_t rows) {
  const bool shown = ::IsWindowVisible(m_list) != FALSE;
  if (shown) ::SendMessageW(m_list, WM_SETREDRAW, FALSE, 0);
  for (std::size_t i = 0; i < rows; ++i) ::SendMessageW(m_list, LVM_DELETEITEM, 0, 0);
  if (shown) ::SendMessageW(m_list, WM_SETREDRAW, TRUE, 0);
}

void LogList::Clear() {
  ::SendMessageW(m_list, LVM_DELETEALLITEMS, 0, 0);
  m_pending.clear();
  m_nextIndex = 0;
  m_column1Widest = 0;
  m_column1SizedFor = -1;
}

std::size_t LogList::RowCount() const {
  return static_cast<std::size_t>(::SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0));
}

}  // namespace huxel
