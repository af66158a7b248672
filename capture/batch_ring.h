// The ring of 100 batch buffers that the reader thread fills straight from the driver and whose record
// addresses it posts to the capture window. It lives as long as the library, so every posted address
// stays valid, and it keeps count of the records still to be handled so that no slot is refilled
// while one of its records waits in the window's queue (the reader waits instead: back-pressure).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "capture/driver_protocol.h"

namespace huxel {

class BatchRing {
 public:
  static constexpr std::size_t kSlots = 100;

  // Reader side.
  std::span<std::uint8_t, kCaptureBatchSize> Slot(std::size_t slot) { return m_slots[slot]; }
  // No record of the slot is waiting to be handled: it may be refilled.
  [[nodiscard]] bool SlotFree(std::size_t slot) const { return m_pending[slot].load() == 0; }
  // Before the records of a freshly read slot are posted: `count` of them will be handled.
  void Publish(std::size_t slot, std::uint32_t count);
  // Address of record `index` of a slot, as posted.
  [[nodiscard]] std::uintptr_t RecordAddress(std::size_t slot, std::size_t index) const;

  // Window side. A posted address is accepted only when it is exactly a record of a slot that still has
  // records to be handled; anything else (a stale or foreign address) gives nothing.
  struct Claim {
    std::size_t slot;
    RecordSpan record;
  };
  [[nodiscard]] std::optional<Claim> ClaimRecord(std::uintptr_t address) const;
  // After a claimed record was handled, or after a post of one of the slot's records failed.
  // Returns true when this freed the slot (the reader may be waiting for it).
  bool Release(std::size_t slot);

  // No posted record can reach a window any more (the window is gone): every slot is free.
  void Reset();

 private:
  alignas(8) std::array<std::array<std::uint8_t, kCaptureBatchSize>, kSlots> m_slots{};
  std::array<std::atomic<std::uint32_t>, kSlots> m_pending{};
  std::array<std::atomic<std::uint32_t>, kSlots> m_published{};
};

}  // namespace huxel
