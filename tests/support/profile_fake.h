// The configuration file's profile port in memory, for the tests of what the monitor writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "monitor/capture_config.h"

namespace huxel::testing {

using Keys = std::map<std::wstring, std::wstring>;

// An in-memory profile file per path: sections of keys, each call logged in order.
class FakeProfile final : public ProfilePort {
 public:
  std::map<std::wstring, std::map<std::wstring, Keys>> files;
  std::vector<std::wstring> calls;
  bool removeFails = false;
  bool eraseFails = false;
  // Writes of this key fail (every key with "*").
  std::wstring writeFailsFor;
  std::uint32_t error = 5;  // the error code a failing call leaves

  std::int32_t ReadInt(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                       std::int32_t fallback) override {
    calls.push_back(L"read " + std::wstring(section) + L"/" + key);
    const auto f = files.find(file);
    if (f == files.end() || !f->second.contains(section) || !f->second[section].contains(key)) return fallback;
    return std::stoi(f->second[section][key]);
  }
  bool WriteString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                   const std::wstring& value) override {
    calls.push_back(L"write " + std::wstring(key));
    if (writeFailsFor == L"*" || writeFailsFor == key) return false;
    files[file][section][key] = value;
    return true;
  }
  bool RemoveFile(const std::wstring& file) override {
    calls.push_back(L"remove");
    if (removeFails) return false;
    return files.erase(file) != 0;
  }
  bool EraseSection(const std::wstring& file, const wchar_t* section) override {
    calls.push_back(L"erase " + std::wstring(section));
    if (eraseFails) return false;
    if (files.contains(file)) files[file].erase(section);
    return true;
  }
  std::uint32_t LastError() override { return error; }
  Keys Setup(const std::wstring& file) { return files[file][L"Setup"]; }
};

}  // namespace huxel::testing
