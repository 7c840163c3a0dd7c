// Memory a device was written into: the boot loader's target addresses, or the offsets of a TCP load. Kept
// as separate regions of contiguous bytes so a test can read back exactly what arrived where.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace ks::sim {

class SparseImage {
  public:
    // More than any device image; a hostile address cannot make the simulator allocate gigabytes.
    static constexpr size_t kMaxBytes = 64 * 1024 * 1024;

    // Later writes win where they overlap earlier ones. False (nothing stored) when the bytes would pass the
    // 32-bit address space or the image would grow past kMaxBytes.
    bool Write(uint32_t address, std::span<const uint8_t> bytes);
    void Clear() { regions_.clear(); }

    // Contiguous runs of written bytes by start address; touching writes join one run.
    const std::map<uint32_t, std::vector<uint8_t>>& regions() const { return regions_; }
    size_t size() const;

  private:
    std::map<uint32_t, std::vector<uint8_t>> regions_;
};

// Lowercase hex of the SHA-256 of `bytes`.
std::string Sha256Hex(std::span<const uint8_t> bytes);
std::string HexOf(std::span<const uint8_t> bytes);

}  // namespace ks::sim
