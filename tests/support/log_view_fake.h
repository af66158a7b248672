// A list for the monitor's log models: its rows as a table of texts, and the calls that cost a real list
// (redraw switches, column-1 sizing, scrolling) as lines, so a test compares both as tables.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "monitor/log_model.h"

namespace huxel::testing {

class FakeLogView final : public LogView {
 public:
  std::vector<std::wstring> columns;
  std::vector<std::vector<std::wstring>> rows;  // column 0 first
  std::vector<std::string> calls;
  bool shown = true;
  bool insertFails = false;

  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }

  void RemoveColumns() override { columns.clear(); }
  std::size_t AddColumns(std::span<const wchar_t* const> titles) override {
    for (const wchar_t* title : titles) columns.emplace_back(title);
    return titles.size();
  }
  void DeleteAllRows() override { rows.clear(); }
  void DeleteFirstRows(std::size_t count) override {
    calls.push_back("delete " + std::to_string(count));
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count));
  }
  std::size_t RowCount() const override { return rows.size(); }
  std::optional<std::size_t> InsertRow(std::size_t at, const std::wstring& index) override {
    if (insertFails) return std::nullopt;
    std::vector<std::wstring> row(columns.size());
    if (!row.empty()) row[0] = index;
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), row);
    return at;
  }
  void SetText(std::size_t row, std::size_t column, const std::wstring& text) override {
    rows.at(row).at(column) = text;
  }
  int TextWidth(const std::wstring& text) const override { return static_cast<int>(text.size()) * 10; }
  void SizeColumn1ToContents() override { calls.emplace_back("size column 1"); }
  void FitColumns() override { calls.emplace_back("fit columns"); }
  bool Shown() const override { return shown; }
  void SetRedraw(bool redraw) override { calls.emplace_back(redraw ? "redraw on" : "redraw off"); }
  void ScrollTo(std::size_t row) override { calls.push_back("scroll to " + std::to_string(row)); }
};

}  // namespace huxel::testing
