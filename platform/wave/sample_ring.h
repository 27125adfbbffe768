#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <vector>

// A fixed ring of samples between one producer thread and one consumer thread,
// without locks or allocation after construction, so a real-time audio
// callback can be either end. Reads and writes take what fits and say how
// much that was.
template <typename T>
class SampleRing {
 public:
  // Holds at least `capacity` samples (rounded up to a power of two).
  explicit SampleRing(std::size_t capacity)
      : buffer_(std::bit_ceil(std::max<std::size_t>(capacity, 1))), mask_(buffer_.size() - 1) {}

  std::size_t Capacity() const { return buffer_.size(); }

  // Samples waiting; exact for the consumer, a lower bound for the producer.
  std::size_t ReadAvailable() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
  }
  // Free space; exact for the producer, a lower bound for the consumer.
  std::size_t WriteAvailable() const { return Capacity() - ReadAvailable(); }

  // Producer: appends up to `count` samples; returns how many went in.
  std::size_t Write(const T* data, std::size_t count) {
    const std::size_t write = write_.load(std::memory_order_relaxed);
    const std::size_t read = read_.load(std::memory_order_acquire);
    count = std::min(count, Capacity() - (write - read));
    const std::size_t start = write & mask_;
    const std::size_t first = std::min(count, Capacity() - start);
    std::copy_n(data, first, buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    std::copy_n(data + first, count - first, buffer_.begin());
    write_.store(write + count, std::memory_order_release);
    return count;
  }

  // Consumer: takes up to `count` samples, oldest first; returns how many.
  std::size_t Read(T* data, std::size_t count) {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    const std::size_t write = write_.load(std::memory_order_acquire);
    count = std::min(count, write - read);
    const std::size_t start = read & mask_;
    const std::size_t first = std::min(count, Capacity() - start);
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(start), first, data);
    std::copy_n(buffer_.begin(), count - first, data + first);
    read_.store(read + count, std::memory_order_release);
    return count;
  }

  // Consumer: drops what waits.
  void Clear() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  static_assert(std::atomic<std::size_t>::is_always_lock_free);

  std::vector<T> buffer_;
  const std::size_t mask_;
  // Running totals (they wrap around together); each end writes only its own.
  alignas(64) std::atomic<std::size_t> write_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
};
