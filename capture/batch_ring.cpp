/*
 * Tracks batch records from publication to reuse of their slot through two bit masks per slot.
 * Publish sets both masks; ClaimRecord and Drop compete for the unclaimed bit, and whoever takes
 * it owes the clearing of the unhandled bit, at once in Drop or through Release after handling.
 * The slot is free when its unhandled mask reaches zero.
 */
#include "capture/batch_ring.h"

namespace huxel {

static_assert(kCaptureBatchMaxRecords <= 32, "one mask bit per record");

void BatchRing::Publish(std::size_t slot, std::uint32_t count) {
  // A count of 3 gives 0b111; 32 has its own case because shifting a 32-bit value by 32 is
  // undefined.
  const std::uint32_t mask = count >= 32 ? ~std::uint32_t{0} : Bit(count) - 1;
  // Unhandled first: a claim that sees its bit can always release it.
  m_unhandled[slot].store(mask);
  m_unclaimed[slot].store(mask);
}

bool BatchRing::BeginWait(std::size_t slot) {
  m_readerWaits.store(true);
  return !SlotFree(slot);
}

void BatchRing::EndWait() { m_readerWaits.store(false); }

std::uintptr_t BatchRing::RecordAddress(std::size_t slot, std::size_t index) const {
  return reinterpret_cast<std::uintptr_t>(m_slots[slot].data() + kCaptureBatchHeaderSize + index * kCaptureRecordSize);
}

void BatchRing::Drop(std::size_t slot, std::size_t index) {
  if ((m_unclaimed[slot].fetch_and(~Bit(index)) & Bit(index)) != 0) m_unhandled[slot].fetch_and(~Bit(index));
}

std::optional<BatchRing::Claim> BatchRing::ClaimRecord(std::uintptr_t address) {
  const auto base = reinterpret_cast<std::uintptr_t>(m_slots.data());
  const std::uintptr_t size = sizeof(m_slots);
  // The lower bound is tested first, since the unsigned subtraction would otherwise wrap.
  if (address < base || address - base >= size) return std::nullopt;
  const std::size_t offset = address - base;
  const std::size_t slot = offset / kCaptureBatchSize;
  const std::size_t within = offset % kCaptureBatchSize;
  if (within < kCaptureBatchHeaderSize || (within - kCaptureBatchHeaderSize) % kCaptureRecordSize != 0) {
    return std::nullopt;
  }
  const std::size_t index = (within - kCaptureBatchHeaderSize) / kCaptureRecordSize;
  // The one atomic step that makes a record claimable once, whoever posts its address how often.
  if ((m_unclaimed[slot].fetch_and(~Bit(index)) & Bit(index)) == 0) return std::nullopt;
  return Claim{slot, index, RecordSpan(m_slots[slot].data() + within, kCaptureRecordSize)};
}

bool BatchRing::Release(const Claim& claim) {
  const std::uint32_t before = m_unhandled[claim.slot].fetch_and(~Bit(claim.index));
  // True only for the last unhandled record: for index 2, 0b100 gives true and 0b110 false.
  return before == Bit(claim.index);
}

void BatchRing::Reset() {
  for (auto& mask : m_unclaimed) mask.store(0);
  for (auto& mask : m_unhandled) mask.store(0);
}

}  // namespace huxel
