// The mode state file "c:\Users\Public\TAVRO\Kor.ini", shared by every user of the machine.
#pragma once

#include "tray/ports.h"

namespace tessel {

class ModeFile final : public ModeFilePort {
 public:
  void EnsureFolder() override;
  bool ReadFirstLine(std::string& line) override;
  bool Write(std::string_view content) override;
};

}  // namespace tessel
