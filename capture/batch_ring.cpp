#include "capture/batch_ring.h"

namespace huxel {

void BatchRing::Publish(std::size_t slot, std::uint32_t count) {
  m_published[slot].store(count);
  m_pending[slot].store(count);
}

std::uintptr_t BatchRing::RecordAddress(std::size_t slot, std::size_t index) const {
  return reinterpret_cast<std::uintptr_t>(m_slots[slot].data() + kCaptureBatchHeaderSize + index * kCaptureRecordSize);
}

std::optional<BatchRing::Claim> BatchRing::ClaimRecord(std::uintptr_t address) const {
  const auto base = reinterpret_cast<std::uintptr_t>(m_slots.data());
  const std::uintptr_t size = sizeof(m_slots);
  if (address < base || address - base >= size) return std::nullopt;
  const std::size_t offset = address - base;
  const std::size_t slot = offset / kCaptureBatchSize;
  const std::size_t within = offset % kCaptureBatchSize;
  if (within < kCaptureBatchHeaderSize || (within - kCaptureBatchHeaderSize) % kCaptureRecordSize != 0) {
    return std::nullopt;
  }
  const std::size_t index = (within - kCaptureBatchHeaderSize) / kCaptureRecordSize;
  if (index >= m_published[slot].load() || m_pending[slot].load() == 0) return std::nullopt;
  return Claim{slot, RecordSpan(m_slots[slot].data() + within, kCaptureRecordSize)};
}

bool BatchRing::Release(std::size_t slot) {
  std::uint32_t pending = m_pending[slot].load();
  while (pending != 0 && !m_pending[slot].compare_exchange_weak(pending, pending - 1)) {
  }
  return pending == 1;
}

void BatchRing::Reset() {
  for (auto& pending : m_pending) pending.store(0);
  for (auto& published : m_published) published.store(0);
}

}  // namespace huxel
