/*
 * Checks how an ID reply becomes a stored identity record: WalkEntryList scans the
 * type-length-value list that follows the fixed fields and extension words for software and
 * security entries, and StoreIdentity copies fixed reply bytes into a KSAllInfo-shaped record and
 * walks the list for the rest. The static asserts tie the record struct to the offset constants
 * the copy relies on. Walk gives the code a buffer sized exactly to the data so that any read past
 * it faults under the address sanitizer.
 */
#include "identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kslib.h"

namespace ks::lib {
namespace {

static_assert(offsetof(KSAllInfo, software) == kRecSoftware);
static_assert(offsetof(KSAllInfo, variant) == kRecVariant);
static_assert(offsetof(KSAllInfo, security) == kRecSecurity);
static_assert(offsetof(KSAllInfo, curIpValid) == kRecCurIpValid);
static_assert(offsetof(KSAllInfo, ipAddr) == kRecIpAddr);

// An ID reply: bytes 20-45 of the identity, then `extension` words and the entry list.
std::vector<uint8_t> Reply(uint8_t words, const std::vector<uint8_t>& entries) {
    // Bytes 0-40 get distinct values 0x40+i so each stored field can be traced to its source byte;
    // byte 41 is the extension word count, and the words start at 42, four bytes each, filled with
    // 0x99.
    std::vector<uint8_t> frame(42, 0);
    for (int i = 0; i < 42; ++i) {
        frame[i] = uint8_t(0x40 + i);
    }
    frame[41] = words;
    frame.resize(42 + 4 * words, 0x99);
    if (words > 0) {
        frame[44] = 3;  // application major
        frame[45] = 7;  // application minor
    }
    frame.insert(frame.end(), entries.begin(), entries.end());
    return frame;
}

struct Walked {
    std::string software;
    uint8_t security = 0;
};

// Walks a copy sized exactly to the data, so that a read past it is caught by the address sanitizer.
Walked Walk(const std::vector<uint8_t>& frame) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size()]);
    std::memcpy(exact.get(), frame.data(), frame.size());
    char software[kSoftwareSize];
    // Zeroed first so a walk that finds no software entry leaves an empty string.
    std::memset(software, 0, sizeof software);
    Walked out;
    WalkEntryList(exact.get(), frame.size(), software, out.security);
    // strnlen keeps the read inside the buffer even if the walk left it unterminated; the next
    // check catches that case.
    out.software.assign(software, strnlen(software, sizeof software));
    EXPECT_EQ(software[kSoftwareSize - 1], '\0');
    return out;
}

TEST(EntryListTest, WalkCases) {
    struct Case {
        const char* name;
        std::vector<uint8_t> entries;
        std::string software;
        uint8_t security;
    };
    // Each entry is a type, a length and that many value bytes; type 1 is software, type 2
    // security and type 0 ends the list. A length reaching past the data stops the walk but keeps
    // what came before it, and a security entry of length 0 leaves security at 0.
    const Case cases[] = {
        {"empty list", {0x00}, "", 0},
        {"software then security", {1, 3, 'A', 'B', 0, 2, 1, 0x0C, 0}, "AB", 0x0C},
        {"unknown types skipped", {9, 2, 0xFF, 0xFF, 2, 1, 0x04, 0}, "", 0x04},
        // Length 5 with the string "AB": the walk steps 2 + 3 and reads the next entry from the value's
        // fourth byte (here a security entry hidden inside the value).
        {"length disagrees with string", {1, 5, 'A', 'B', 0, 2, 1, 0x08, 0}, "AB", 0x08},
        {"no terminator entry", {1, 3, 'X', 'Y', 0, 2, 1, 0x04}, "XY", 0x04},
        {"length byte missing at the end", {1, 3, 'X', 'Y', 0, 2}, "XY", 0},
        {"value runs off the end", {2, 1, 0x04, 1, 200, 'L', 'O', 'N', 'G', 0}, "", 0x04},
        {"oversized length on the first entry", {1, 255, 'Z', 0}, "", 0},
        {"security without a value", {2, 0, 0}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked walked = Walk(Reply(0, c.entries));
        EXPECT_EQ(walked.software, c.software);
        EXPECT_EQ(walked.security, c.security);
    }
}

TEST(EntryListTest, ListStartsAfterTheExtensionWords) {
    // Two extension words move the list from byte 42 to byte 50; the value's fourth byte is the
    // NUL counted in its length of 4.
    const Walked walked = Walk(Reply(2, {1, 4, 'K', 'S', 'V', 0, 0}));
    EXPECT_EQ(walked.software, "KSV");
}

TEST(EntryListTest, ExtensionCountBeyondTheDataYieldsNothing) {
    auto frame = Reply(0, {1, 3, 'A', 'B', 0, 0});
    // 200 words would put the list 800 bytes past byte 42, beyond the data, so no entry is read.
    frame[41] = 200;
    EXPECT_EQ(Walk(frame).software, "");
}

TEST(EntryListTest, SoftwareIsAlwaysTerminated) {
    std::vector<uint8_t> entries = {1, 255};
    // A 255-byte value, the largest the length byte allows, comes back whole, so the software
    // buffer holds 255 characters and still ends in a NUL.
    entries.insert(entries.end(), 255, 'S');
    entries.push_back(0);
    const Walked walked = Walk(Reply(0, entries));
    EXPECT_EQ(walked.software, std::string(255, 'S'));
}

TEST(EntryListTest, LaterSoftwareEntryIsCopiedOverTheEarlier) {
    // The second entry's value includes its NUL, so copying 'S' over 'LONGE' ends the string after
    // one character.
    EXPECT_EQ(Walk(Reply(0, {1, 6, 'L', 'O', 'N', 'G', 'E', 0, 1, 2, 'S', 0, 0})).software, "S");
    // An empty entry copies nothing.
    EXPECT_EQ(Walk(Reply(0, {1, 3, 'A', 'B', 0, 1, 0, 0})).software, "AB");
}

TEST(StoreIdentityTest, FieldsComeFromTheirReplyBytes) {
    auto frame = Reply(1, {1, 3, 'O', 'K', 0, 2, 1, 0x0C, 0});
    uint8_t record[kAllInfoSize];
    // Pre-filled with 0xEE so that fields StoreIdentity writes as zero, such as the two IP-valid
    // flags, can be told apart from untouched bytes.
    std::memset(record, 0xEE, sizeof record);
    StoreIdentity(record, true, frame.data(), frame.size());
    const auto* info = reinterpret_cast<const KSAllInfo*>(record);
    EXPECT_EQ(0, std::memcmp(info->mac, frame.data() + 20, 6));
    EXPECT_EQ(info->status, frame[26]);
    EXPECT_EQ(0, std::memcmp(info->idWord30, frame.data() + 30, 4));
    EXPECT_EQ(info->idByte34, frame[34]);
    EXPECT_EQ(info->idByte35, frame[35]);
    // appType is little-endian from bytes 36-37.
    EXPECT_EQ(uint16_t(info->appType), uint16_t(frame[36] | frame[37] << 8));
    EXPECT_EQ(info->idByte38, frame[38]);
    EXPECT_EQ(info->bootMajor, frame[39]);
    EXPECT_EQ(info->bootMinor, frame[40]);
    // The application version comes from the first extension word, bytes 44-45, which Reply sets.
    EXPECT_EQ(info->appMajor, 3);
    EXPECT_EQ(info->appMinor, 7);
    EXPECT_EQ(info->ipValid, 0);
    EXPECT_EQ(info->curIpValid, 0);
    EXPECT_STREQ(info->software, "OK");
    EXPECT_EQ(info->variant, frame[29]);
    EXPECT_EQ(info->security, 0x0C);
}

TEST(StoreIdentityTest, ShortReplyLeavesUnreceivedFieldsZero) {
    auto frame = Reply(1, {});
    // Exactly kIdentityMinLength bytes: the fixed fields through bootMinor at byte 40 are present,
    // but the extension words and the entry list are not, so their fields keep the record's zeros.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[kIdentityMinLength]);
    std::memcpy(exact.get(), frame.data(), kIdentityMinLength);
    uint8_t record[kAllInfoSize];
    std::memset(record, 0, sizeof record);
    StoreIdentity(record, true, exact.get(), kIdentityMinLength);
    const auto* info = reinterpret_cast<const KSAllInfo*>(record);
    EXPECT_EQ(info->bootMinor, frame[40]);
    EXPECT_EQ(info->appMajor, 0);
    EXPECT_EQ(info->appMinor, 0);
    EXPECT_STREQ(info->software, "");
}

TEST(StoreIdentityTest, DeviceAndIpRecordStopsAtItsThirtyThreeBytes) {
    auto frame = Reply(1, {1, 3, 'O', 'K', 0, 0});
    uint8_t record[kAllInfoSize];
    std::memset(record, 0xEE, sizeof record);
    // false selects the device-and-IP record, so only its first kDeviceAndIpInfoSize bytes may
    // change; ipValid lies within them and is written as zero.
    StoreIdentity(record, false, frame.data(), frame.size());
    EXPECT_EQ(record[kRecIpValid], 0);
    for (std::size_t i = kDeviceAndIpInfoSize; i < kAllInfoSize; ++i) {
        ASSERT_EQ(record[i], 0xEE) << i;
    }
}

}  // namespace
}  // namespace ks::lib
