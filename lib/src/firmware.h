// Firmware load over MAC: the image read whole, the device reset into its boot loader, the image written in
// acknowledged 1000-byte blocks, BOOT_GO, and the queries until the application runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ks::lib {

// Trace categories.
inline constexpr uint32_t kTraceFirmwareBlocks = 0x4;
inline constexpr uint32_t kTraceFirmwareFile = 0x20;
inline constexpr uint32_t kTraceMacFirmware = 0x400;

inline constexpr std::size_t kFirmwareBlockSize = 1000;

struct FirmwareImage {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
};

// The whole file; traced failures. Sizes beyond INT32_MAX are refused as invalid.
bool ReadFirmwareImage(const char* path, FirmwareImage& image);

// Percentage after `written` of `size` bytes: 100 only once every byte is written, 99 at most before.
int32_t FirmwareProgress(uint64_t size, uint64_t written);

}  // namespace ks::lib
