// The monitor's log as a table that only ever grows at its end: its rows' indexes, what it keeps, and
// when column 1 is re-sized. Rows are queued and put into the list in one go (under Wine every row put
// into a shown list repaints and scrolls it, which costs tens of milliseconds: row by row the log would
// hold up the keys it logs). Column 1 is re-sized to its contents only when a wider text has come since
// the last re-size, so a row costs the same however many rows the list already holds. The list itself
// is reached through LogView; the Win32 one is a report-style list view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "monitor/monitor_rows.h"

namespace huxel {

// Rows a log keeps, shown or hidden; beyond it the oldest go, a chunk at a time, and the indexes go on
// counting so that each row keeps the index it was shown with. A log that nobody empties (a hidden one
// is never shown again) would otherwise grow for the life of the process.
inline constexpr std::size_t kLogKeptRows = 10000;
inline constexpr std::size_t kLogTrimRows = 1000;

// What a header draws around its title at 96 DPI: a margin on either side (6 px each under Wine and
// Windows) and a few pixels to spare. A list view sizing a column "to its header" leaves less under
// Wine (the title plus 11 px), which draws the title cut ("BYT..."), so columns are made at least this
// much wider than their title.
inline constexpr int kHeaderTitleMargin = 16;

// The margins at the list's DPI: they grow with the scale as the title's text does (0 counts as 96).
[[nodiscard]] constexpr int HeaderTitleMargin(unsigned dpi) {
  constexpr unsigned kDefaultDpi = 96;
  if (dpi == 0) dpi = kDefaultDpi;
  return static_cast<int>((kHeaderTitleMargin * dpi + kDefaultDpi / 2) / kDefaultDpi);
}

// The width of a column the list at `dpi` sized to its header (and contents, if any): at least the
// title's width and the header's margins, more when the list's own sizing gave more.
[[nodiscard]] constexpr int HeaderFitWidth(int listSized, int titleWidth, unsigned dpi) {
  const int least = titleWidth + HeaderTitleMargin(dpi);
  return listSized > least ? listSized : least;
}

// The list the log is shown in.
class LogView {
 public:
  virtual ~LogView() = default;
  // Removes every column there is.
  virtual void RemoveColumns() = 0;
  // Appends the columns, each sized to its header (HeaderFitWidth); how many went in.
  virtual std::size_t AddColumns(std::span<const wchar_t* const> titles) = 0;
  virtual void DeleteAllRows() = 0;
  virtual void DeleteFirstRows(std::size_t rows) = 0;
  virtual std::size_t RowCount() const = 0;
  // Inserts a row at `at` with `index` in column 0; where it went, or none when it could not be.
  virtual std::optional<std::size_t> InsertRow(std::size_t at, const std::wstring& index) = 0;
  virtual void SetText(std::size_t row, std::size_t column, const std::wstring& text) = 0;
  // The width the list would draw the text with.
  virtual int TextWidth(const std::wstring& text) const = 0;
  // Sizes column 1 to fit its header (HeaderFitWidth) and every row's text; reads every row.
  virtual void SizeColumn1ToContents() = 0;
  // Sizes every column as AddColumns does, and column 1 as SizeColumn1ToContents.
  virtual void FitColumns() = 0;
  // Whether the list is on the screen: only then do its repaints cost anything.
  virtual bool Shown() const = 0;
  // Stops (false) or resumes (true) painting; resuming repaints the whole list.
  virtual void SetRedraw(bool redraw) = 0;
  // Scrolls the row into view; partly is enough.
  virtual void ScrollTo(std::size_t row) = 0;
};

class LogModel {
 public:
  explicit LogModel(LogView& view) : m_view(view) {}

  // Removes every column there is and every row, queued ones too, then adds `columns`.
  void SetColumns(std::span<const wchar_t* const> columns);
  // Queues a row; true when it is the first one since the last flush, so that one is due.
  bool Queue(MonitorRow row);
  [[nodiscard]] std::size_t PendingRows() const { return m_pending.size(); }
  // Puts the queued rows into the list with their indexes (rows logged since the last clear), keeping
  // only the latest kLogKeptRows; scrolls the last one into view and re-sizes column 1 if a marked row
  // asks for it and a wider text came.
  void Flush();
  // Deletes every row, queued ones too; the columns stay and the next index is 0.
  void Clear();
  // After a change of scale, when every width in pixels is another: fits every column again, and
  // measures column 1's texts anew from the next row on.
  void Refit();

 private:
  // How many of the queued rows go unshown, the oldest rows deleted to make room.
  std::size_t TrimForPending();
  void Insert(std::size_t at, const MonitorRow& row);

  LogView& m_view;
  std::size_t m_columnCount = 0;
  std::vector<MonitorRow> m_pending;
  std::uint64_t m_nextIndex = 0;
  int m_column1Widest = 0;               // widest column-1 text since the last clear
  std::optional<int> m_column1SizedFor;  // the widest text when column 1 was last re-sized, if it was
};

}  // namespace huxel
