// The ring of 100 batch buffers that the reader thread fills straight from the driver and whose record
// addresses it posts to the capture window. It lives as long as the library, so every posted address
// stays valid. Each slot keeps two masks of its records: those not yet claimed by the window, and those
// not yet handled. A record can be claimed once, so a replayed address does nothing; the slot is
// refilled only when every record is handled (the reader waits otherwise: back-pressure). The reader
// says when it waits, so that the window wakes it only then: a wake-up per batch would cost a trip to
// the kernel on every key.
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
  [[nodiscard]] bool SlotFree(std::size_t slot) const { return m_unhandled[slot].load() == 0; }
  // The reader is about to wait for `slot`: true when it must (the slot is still taken once the wait is
  // announced). Every BeginWait is followed by EndWait, after the wait or without one.
  [[nodiscard]] bool BeginWait(std::size_t slot);
  void EndWait();
  // Before the records of a freshly read slot are posted: `count` (at most 32) of them will be handled.
  void Publish(std::size_t slot, std::uint32_t count);
  // Address of record `index` of a slot, as posted.
  [[nodiscard]] std::uintptr_t RecordAddress(std::size_t slot, std::size_t index) const;
  // The post of record `index` failed: it will never be handled. Nothing happens if the window claimed
  // it already (an address can be posted by anyone).
  void Drop(std::size_t slot, std::size_t index);

  // Window side. An address is accepted only when it is exactly a record of a slot that was published
  // and not yet claimed; anything else (a stale, replayed or foreign address) gives nothing.
  struct Claim {
    std::size_t slot;
    std::size_t index;
    RecordSpan record;
  };
  [[nodiscard]] std::optional<Claim> ClaimRecord(std::uintptr_t address);
  // After a claimed record was handled. Returns true when this freed the slot.
  bool Release(const Claim& claim);
  // Read after a Release that freed a slot: the reader waits (or is about to) and must be woken. A
  // release cannot fall between the reader's announcement and its look at the slot unseen by both:
  // the announcement, the release and both reads are sequentially consistent.
  [[nodiscard]] bool ReaderWaits() const { return m_readerWaits.load(); }

  // No posted record can reach a window any more (the window is gone): every slot is free.
  void Reset();

 private:
  static constexpr std::uint32_t Bit(std::size_t index) { return std::uint32_t{1} << index; }

  alignas(8) std::array<std::array<std::uint8_t, kCaptureBatchSize>, kSlots> m_slots{};
  std::array<std::atomic<std::uint32_t>, kSlots> m_unclaimed{};
  std::array<std::atomic<std::uint32_t>, kSlots> m_unhandled{};
  std::atomic<bool> m_readerWaits{false};
};

}  // namespace huxel
