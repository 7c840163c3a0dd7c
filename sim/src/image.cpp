/*
 * SparseImage keeps written bytes as a map from start address to one contiguous run, so
 * overlapping or touching writes merge into a single run. Write finds the run the new bytes join
 * and every later run they reach, checks the 32-bit limit and kMaxBytes, then builds the merged
 * run with the new bytes copied last. size sums the run lengths. Sha256Hex hashes with OpenSSL's
 * EVP interface and formats the digest through HexOf.
 */
#include "image.h"

#include <openssl/evp.h>

#include <algorithm>

namespace ks::sim {

bool SparseImage::Write(uint32_t address, std::span<const uint8_t> bytes) {
    const uint64_t start = address;
    const uint64_t end = start + bytes.size();
    // End is checked in 64 bits, so a write ending exactly at 2^32 (the last byte) is allowed.
    if (end > (uint64_t{1} << 32))
        return false;
    if (bytes.empty())
        return true;

    // The run the new bytes join: the one starting at or before them, when it reaches them.
    auto first = regions_.upper_bound(address);
    uint64_t runStart = start;
    std::vector<uint8_t> run;
    if (first != regions_.begin()) {
        auto before = std::prev(first);
        // Using >= joins touching runs as well: a 16-byte run at 0x100 reaches 0x110, so a write
        // at 0x110 joins it.
        if (before->first + before->second.size() >= start) {
            runStart = before->first;
            run = std::move(before->second);
            first = regions_.erase(before);
        }
    }
    uint64_t runEnd = std::max<uint64_t>(runStart + run.size(), end);
    auto last = first;
    // Runs starting at or before `end` are absorbed. Example: with runs at 0x100 (16 bytes) and
    // 0x120 (8 bytes), 16 bytes at 0x110 join both into one 40-byte run ending at 0x128.
    while (last != regions_.end() && last->first <= end) {
        runEnd = std::max<uint64_t>(runEnd, last->first + last->second.size());
        ++last;
    }
    // The preceding run was already erased, so `others` counts only the runs left outside the
    // merge.
    const size_t others = size() - [&] {
        size_t joined = 0;
        for (auto it = first; it != last; ++it)
            joined += it->second.size();
        return joined;
    }();
    if (others + (runEnd - runStart) > kMaxBytes) {
        // Rejection puts back the preceding run erased above, leaving the image as it was.
        if (!run.empty())
            regions_.emplace(static_cast<uint32_t>(runStart), std::move(run));
        return false;
    }
    run.resize(runEnd - runStart);
    for (auto it = first; it != last; ++it)
        std::copy(it->second.begin(), it->second.end(), run.begin() + (it->first - runStart));
    regions_.erase(first, last);
    // The new bytes are copied after the old runs so they overwrite any overlap.
    std::copy(bytes.begin(), bytes.end(), run.begin() + (start - runStart));
    regions_.emplace(static_cast<uint32_t>(runStart), std::move(run));
    return true;
}

size_t SparseImage::size() const {
    size_t total = 0;
    for (const auto& [address, bytes] : regions_)
        total += bytes.size();
    return total;
}

std::string Sha256Hex(std::span<const uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return HexOf(std::span<const uint8_t>(digest, length));
}

std::string HexOf(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

}  // namespace ks::sim
