// The monitor's log: a report-style list view that only ever grows at its end. Rows are queued and
// put into the list in one go when the dialog's thread has nothing else to do: under Wine every row
// put into a shown list repaints and scrolls it, which costs tens of milliseconds, so row by row the
// log would hold up the keys it logs. A batch costs one repaint and one scroll. Column 1 is re-sized
// to its contents only when a wider text has come since the last re-size, so a row costs the same
// however many rows the list already holds.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "monitor/monitor_rows.h"

namespace huxel {

// Rows a log keeps while its dialog is hidden; beyond it the oldest go, a chunk at a time. Nothing shows
// a hidden monitor again, and it would otherwise grow for the life of the process.
inline constexpr std::size_t kHiddenLogRows = 10000;
inline constexpr std::size_t kHiddenLogTrimRows = 1000;

class LogList {
 public:
  void Attach(HWND list) { m_list = list; }
  HWND hwnd() const { return m_list; }

  // Removes every column there is and every row, queued ones too, then inserts `columns`, each sized
  // to its header.
  void SetColumns(std::span<const wchar_t* const> columns);
  // Queues a row; true when it is the first one since the last flush, so that one is due.
  bool Queue(MonitorRow row);
  std::size_t PendingRows() const { return m_pending.size(); }
  // Puts the queued rows into the list with their indexes (rows logged since the last clear), scrolls
  // the last one into view and re-sizes column 1 if a marked row asks for it. With `bounded`, only the
  // latest kHiddenLogRows rows stay; the indexes go on counting.
  void Flush(bool bounded);
  // Deletes every row, queued ones too; the columns stay and the next index is 0.
  void Clear();

  std::size_t RowCount() const;

 private:
  void Insert(int at, const MonitorRow& row);
  void DeleteOldest(std::size_t rows);

  HWND m_list = nullptr;
  std::size_t m_columnCount = 0;
  std::vector<MonitorRow> m_pending;
  std::uint64_t m_nextIndex = 0;
  int m_column1Widest = 0;     // widest column-1 text since the last clear
  int m_column1SizedFor = -1;  // the widest text when column 1 was last re-sized
};

}  // namespace huxel
