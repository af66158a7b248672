// The monitor's log list: a report-style list view, as the log model's view. It only translates; what
// the log keeps and when it re-sizes is the model's (monitor/log_model.h).
#pragma once

#include <windows.h>

#include "monitor/log_model.h"

namespace huxel {

// Sizes a report-style list's column to its header and contents, as LVSCW_AUTOSIZE_USEHEADER does, but
// never narrower than HeaderFitWidth of its title at the list's DPI, so the header shows the title whole.
void SizeColumnToHeader(HWND list, int column);

class LogList final : public LogView {
 public:
  void Attach(HWND list) { m_list = list; }
  HWND hwnd() const { return m_list; }

  void RemoveColumns() override;
  std::size_t AddColumns(std::span<const wchar_t* const> titles) override;
  void DeleteAllRows() override;
  void DeleteFirstRows(std::size_t rows) override;
  std::size_t RowCount() const override;
  std::optional<std::size_t> InsertRow(std::size_t at, const std::wstring& index) override;
  void SetText(std::size_t row, std::size_t column, const std::wstring& text) override;
  int TextWidth(const std::wstring& text) const override;
  void SizeColumn1ToContents() override;
  void FitColumns() override;
  bool Shown() const override;
  void SetRedraw(bool redraw) override;
  void ScrollTo(std::size_t row) override;

 private:
  HWND m_list = nullptr;
};

}  // namespace huxel
