#include "monitor/log_model.h"

#include <algorithm>

namespace huxel {

void LogModel::SetColumns(std::span<const wchar_t* const> columns) {
  // Every column goes, whichever layout was there before: a fixed count would leave stale ones.
  m_view.RemoveColumns();
  Clear();
  m_columnCount = m_view.AddColumns(columns);
}

bool LogModel::Queue(MonitorRow row) {
  m_pending.push_back(std::move(row));
  return m_pending.size() == 1;
}

std::size_t LogModel::TrimForPending() {
  const std::size_t rows = m_view.RowCount();
  const std::size_t total = rows + m_pending.size();
  // Only a whole chunk over the bound is trimmed: the deletions are as costly as the rows are many.
  if (total < kLogKeptRows + kLogTrimRows) return 0;
  const std::size_t excess = total - kLogKeptRows;
  const std::size_t deleted = std::min(excess, rows);
  const bool shown = m_view.Shown();
  if (shown) m_view.SetRedraw(false);
  m_view.DeleteFirstRows(deleted);
  if (shown) m_view.SetRedraw(true);
  return excess - deleted;
}

void LogModel::Flush() {
  if (m_pending.empty()) return;
  const std::size_t skipped = TrimForPending();
  m_nextIndex += skipped;  // the skipped rows count as logged, so indexes stay what they would have been
  // Nothing is painted while a batch goes in; the list repaints once afterwards. That repaint is of the
  // whole list, so a single row goes in the plain way, which repaints only what it changes.
  const bool quiet = m_pending.size() - skipped > 1 && m_view.Shown();
  if (quiet) m_view.SetRedraw(false);
  bool resize = false;
  std::optional<std::size_t> last;
  for (std::size_t i = skipped; i < m_pending.size(); ++i) {
    const MonitorRow& row = m_pending[i];
    last = m_view.RowCount();
    Insert(*last, row);
    resize = resize || row.resizesColumn1;
  }
  m_pending.clear();
  // The list's own sizing to header and contents reads every row: it is only asked when its answer
  // can have changed, that is when a wider text came. Rows only grow in between.
  if (resize && m_columnCount >= 2 && (!m_column1SizedFor || m_column1Widest > *m_column1SizedFor)) {
    m_view.SizeColumn1ToContents();
    m_column1SizedFor = m_column1Widest;
  }
  if (quiet) m_view.SetRedraw(true);
  if (last) m_view.ScrollTo(*last);
}

void LogModel::Insert(std::size_t at, const MonitorRow& row) {
  const auto inserted = m_view.InsertRow(at, RowIndexText(m_nextIndex++));
  if (!inserted) return;
  // Texts for columns the layout does not have are dropped.
  const std::size_t shown = std::min(row.texts.size(), m_columnCount > 0 ? m_columnCount - 1 : 0);
  for (std::size_t i = 0; i < shown; ++i) m_view.SetText(*inserted, i + 1, row.texts[i]);
  if (shown > 0 && !row.texts[0].empty()) m_column1Widest = std::max(m_column1Widest, m_view.TextWidth(row.texts[0]));
}

void LogModel::Refit() {
  if (m_columnCount == 0) return;
  m_view.FitColumns();
  // Every row fits now; a row that comes later is measured at the new scale and compared with nothing
  // measured at the old one.
  m_column1Widest = 0;
  m_column1SizedFor = 0;
}

void LogModel::Clear() {
  m_view.DeleteAllRows();
  m_pending.clear();
  m_nextIndex = 0;
  m_column1Widest = 0;
  m_column1SizedFor.reset();
}

}  // namespace huxel
