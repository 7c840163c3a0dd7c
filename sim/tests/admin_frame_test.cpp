/*
 * Checks the administration frame code byte for byte: ID replies with every identity field and
 * each entry-list fault, IP info replies and reading them back, the request parser's header
 * checks, and the text forms of MAC and IPv4 addresses. Expected frames are laid out by hand with
 * Header and Concat, so each test states the whole layout it wants instead of rebuilding it with
 * the code under test.
 */
#include "admin_frame.h"

#include <gtest/gtest.h>

namespace ks::sim {
namespace {

const Mac kDevice{0x00, 0x06, 0x77, 0x15, 0x00, 0x01};
const Mac kRequester{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};

// Bytes 0-5 are the requester's MAC and 6-11 the device's, then five fixed bytes, the payload
// length's low byte at 17 with 18 left zero, and the command at 19; the payload begins at 20.
std::vector<uint8_t> Header(uint8_t lengthLow, uint8_t command) {
    return {0x02, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x06,      0x77, 0x15,
            0x00, 0x01, 0x11, 0xFE, 0xAA, 0x00, 0x01, lengthLow, 0x00, command};
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every field gets a distinct value, so a field written at the wrong offset shows up in the byte
// comparison.
Identity FullIdentity() {
    Identity id;
    id.status = 1;
    id.idBytes27 = {0x11, 0x22};
    id.variant = 1;
    id.idWord30 = {1, 2, 3, 4};
    id.idByte34 = 5;
    id.idByte35 = 6;
    id.appType = 0x0200;
    id.idByte38 = 7;
    id.bootMajor = 2;
    id.bootMinor = 3;
    id.appMajor = 4;
    id.appMinor = 5;
    id.extensionWords = 2;
    id.extensionData = {0xA0, 0xA1, 0xEE, 0xEE, 0xB0};
    id.software = "AB";
    id.security = 0x0C;
    id.extraEntries = {{9, {1, 2}}};
    return id;
}

// The extension area is two words, eight bytes: extensionData fills five and zeros the rest, and
// appMajor/appMinor (4, 5) replace the 0xEE bytes at frame offsets 44-45.
const std::vector<uint8_t> kIdentityBytes = {
    0x00, 0x06, 0x77, 0x15, 0x00, 0x01,              // 20: device MAC
    0x01, 0x11, 0x22, 0x01,                          // 26: status, 27-28 pass-through, 29 variant
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06,              // 30-35 pass-through
    0x00, 0x02, 0x07, 0x02, 0x03, 0x02,              // 36 app type, 38, boot 2.3, two words
    0xA0, 0xA1, 0x04, 0x05, 0xB0, 0x00, 0x00, 0x00,  // 42: extension area, app version at 44-45
};

TEST(IdReply, CarriesEveryFieldAtItsOffset) {
    const auto frame = BuildIdReply(kDevice, kRequester, FullIdentity(), EntryListFault::None);
    // The software text with a zero after it (length 3), security 0x0C (length 1), entry 9 with
    // its two bytes, then two zero bytes closing the list; 30 + 14 = 44 is the length byte.
    const std::vector<uint8_t> entries = {0x01, 0x03, 'A',  'B',  0x00, 0x02, 0x01,
                                          0x0C, 0x09, 0x02, 0x01, 0x02, 0x00, 0x00};
    EXPECT_EQ(frame, Concat(Concat(Header(44, 0x03), kIdentityBytes), entries));
}

TEST(IdReply, EntryListFaults) {
    struct Case {
        EntryListFault fault;
        std::vector<uint8_t> entries;
    };
    // Each fault changes one thing in the good list: the closing zeros dropped, the first length
    // set to 0xFF over the same bytes, or the software text without its zero (length 2) with the
    // closing zeros kept.
    const Case cases[] = {
        {EntryListFault::NoTerminator,
         {0x01, 0x03, 'A', 'B', 0x00, 0x02, 0x01, 0x0C, 0x09, 0x02, 0x01, 0x02}},
        {EntryListFault::OversizedLength,
         {0x01, 0xFF, 'A', 'B', 0x00, 0x02, 0x01, 0x0C, 0x09, 0x02, 0x01, 0x02}},
        {EntryListFault::UnterminatedText,
         {0x01, 0x02, 'A', 'B', 0x02, 0x01, 0x0C, 0x09, 0x02, 0x01, 0x02, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        const auto frame = BuildIdReply(kDevice, kRequester, FullIdentity(), c.fault);
        const auto length = static_cast<uint8_t>(kIdentityBytes.size() + c.entries.size());
        EXPECT_EQ(frame, Concat(Concat(Header(length, 0x03), kIdentityBytes), c.entries))
            << static_cast<int>(c.fault);
    }
}

TEST(IdReply, OversizedLengthWithoutEntriesStillClaimsBytes) {
    Identity id;
    id.extensionWords = 0;
    const auto frame = BuildIdReply(kDevice, kRequester, id, EntryListFault::OversizedLength);
    // With no extension area and no software text, the list at 42 is only a software entry header
    // claiming 255 bytes, and the frame ends there.
    ASSERT_EQ(frame.size(), 44u);
    EXPECT_EQ(frame[42], 0x01);
    EXPECT_EQ(frame[43], 0xFF);
}

TEST(IdReply, WithoutExtensionWordsTheEntryListStartsAt42) {
    Identity id;
    id.extensionWords = 0;
    id.appMajor = 9;
    id.security = 4;
    const auto frame = BuildIdReply(kDevice, kRequester, id, EntryListFault::None);
    ASSERT_EQ(frame.size(), 47u);
    EXPECT_EQ(frame[41], 0);
    // Byte 41 is the zero word count; only the security entry (length 1, value 4) and the closing
    // zeros follow, and appMajor has nowhere to go.
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 42, frame.end()), (std::vector<uint8_t>{2, 1, 4, 0, 0}));
}

TEST(IpInfoReply, EchoesCommandAndSettings) {
    const IpSettings settings{{198, 18, 1, 10}, {255, 255, 255, 0}, {198, 18, 1, 1}};
    const auto frame = BuildIpInfoReply(kAdminIpInfoGetCur, kDevice, kRequester, settings);
    EXPECT_EQ(frame, Concat(Header(12, 0x25), {198, 18, 1, 10, 255, 255, 255, 0, 198, 18, 1, 1}));
    EXPECT_EQ(ReadIpSettings(frame), settings);
    // 32 bytes are the 20-byte header plus three 4-byte addresses; one byte fewer and nothing is
    // read.
    EXPECT_FALSE(ReadIpSettings(std::span(frame).first(31)));
}

TEST(ParseAdminFrame, ChecksHeader) {
    const auto good = Concat(Header(7, 0x02), {1, 2, 3, 4, 5, 6, 1});
    const auto request = ParseAdminFrame(good);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->command, 0x02);
    EXPECT_EQ(request->destination, kRequester);
    EXPECT_EQ(request->source, kDevice);
    EXPECT_EQ(request->frame.size(), good.size());

    EXPECT_FALSE(ParseAdminFrame(std::span(good).first(19)));
    for (size_t offset : {12u, 13u, 14u, 16u}) {
        auto bad = good;
        bad[offset] ^= 0x40;
        EXPECT_FALSE(ParseAdminFrame(bad)) << offset;
    }
}

TEST(TextForms, MacAndIpv4) {
    EXPECT_EQ(ParseMac("00:06:77:15:0a:FF"), (Mac{0, 6, 0x77, 0x15, 0x0A, 0xFF}));
    EXPECT_EQ(ParseMac("00-06-77-15-0A-FF"), (Mac{0, 6, 0x77, 0x15, 0x0A, 0xFF}));
    for (const char* bad :
         {"", "00:06:77:15:0A", "00:06:77:15:0A:FF:", "00:06:77:15:0A:FG", "0006:77:15:0A:FF1"}) {
        EXPECT_FALSE(ParseMac(bad)) << bad;
    }
    EXPECT_EQ(FormatMac({0, 6, 0x77, 0x15, 0x0A, 0xFF}), "00:06:77:15:0A:FF");
    EXPECT_EQ(ParseIpv4("198.18.1.10"), (Ipv4{198, 18, 1, 10}));
    for (const char* bad :
         {"", "198.18.1", "198.18.1.256", "198.18.1.10.", "198.18..1", "1.2.3.4x", "1.2.3.0001"}) {
        EXPECT_FALSE(ParseIpv4(bad)) << bad;
    }
}

}  // namespace
}  // namespace ks::sim
