/*
 * Tests the fleet configuration code. ParseDevice reads one device object into a DeviceConfig, and
 * ParseFleet reads a whole fleet text into segments of devices. DeviceToJson writes a device back
 * out, and UpdateDevice lays a partial object over an existing device. Every failure reports
 * through an error string that begins with a dotted path to the field and then gives a reason; the
 * tests match substrings of it. The last test loads the demo fleet file named by KS_DEMO_FLEET and
 * checks its shape.
 */
#include "fleet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace ks::sim {
namespace {

using nlohmann::json;

// Every device field and every fault is set away from its default. A field that is never read, or
// never written back, then shows up as a mismatch both here and in the round trip.
const char* kFullDevice = R"({
    "mac": "00:06:77:15:00:01", "name": "press 3", "model_row": 21,
    "status": "boot_loader", "app_type": "streamhold", "boot_version": "2.3", "app_version": "3.07",
    "variant": 1, "id_bytes_27": [17, 34], "id_word_30": [1, 2, 3, 4], "id_byte_34": 5, "id_byte_35": 6,
    "id_byte_38": 7, "extension_words": 2, "extension_data": [160, 161],
    "software": "Streamhold 3.07 05/12", "security": 12, "entries": [{"type": 9, "value": [1, 2]}],
    "ip": {"address": "198.18.1.10", "mask": "255.255.255.0", "gateway": "198.18.1.1"},
    "current_ip": {"address": "198.18.1.11", "mask": "255.255.0.0", "gateway": "0.0.0.0"},
    "lab_address": "198.18.1.10", "boot_loader_wait_ms": 0, "tcp_reset_before_load": 258,
    "tls": {"client_certificate": "require", "client_issuers": ["/O=Norvane/CN=Kestrava Test CA"]},
    "faults": {"silent": true, "reply_delay_ms": 300, "drop_first_replies": 2, "truncate_reply": 40,
               "bad_entry_list": "oversized_length", "wrong_ip_echo": "mask", "right_ip_echo_after_wrong": true,
               "after_reset": "boot_loader_reporting_application", "stay_in_boot_loader_after_go": true,
               "drop_boot_acks": 3, "corrupt_boot_acks": 4, "corrupt_boot_ack": "length",
               "good_ack_after_corrupt": true, "tcp": "split", "tcp_reply_size": 200}
})";

// The checks show how text becomes numbers. Status "boot_loader" reads as 0, where the default is
// 1. App type "streamhold" becomes 0x0200. A version "3.07" splits into a major byte of 3 and a
// minor byte of 7. Each IP string becomes four bytes.
TEST(Fleet, ReadsEveryDeviceField) {
    DeviceConfig device;
    std::string error;
    ASSERT_TRUE(ParseDevice(json::parse(kFullDevice), "device", &device, &error)) << error;
    EXPECT_EQ(device.mac, (Mac{0x00, 0x06, 0x77, 0x15, 0x00, 0x01}));
    EXPECT_EQ(device.name, "press 3");
    // MAC byte 3 here is 0x15, which is 21, so the given model_row of 21 agrees with the MAC. A
    // mismatching row is refused (see the errors test).
    EXPECT_EQ(device.modelRow, 21);
    const Identity& id = device.identity;
    EXPECT_EQ(id.status, 0);
    EXPECT_EQ(id.appType, 0x0200);
    EXPECT_EQ(id.bootMajor, 2);
    EXPECT_EQ(id.bootMinor, 3);
    EXPECT_EQ(id.appMajor, 3);
    EXPECT_EQ(id.appMinor, 7);
    EXPECT_EQ(id.variant, 1);
    EXPECT_EQ(id.idBytes27, (std::array<uint8_t, 2>{17, 34}));
    EXPECT_EQ(id.idWord30, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(id.idByte34, 5);
    EXPECT_EQ(id.idByte35, 6);
    EXPECT_EQ(id.idByte38, 7);
    EXPECT_EQ(id.extensionWords, 2);
    EXPECT_EQ(id.extensionData, (std::vector<uint8_t>{160, 161}));
    EXPECT_EQ(id.software, "Streamhold 3.07 05/12");
    EXPECT_EQ(id.security, 12);
    EXPECT_EQ(id.extraEntries, (std::vector<IdEntry>{{9, {1, 2}}}));
    EXPECT_EQ(device.storedIp, (IpSettings{{198, 18, 1, 10}, {255, 255, 255, 0}, {198, 18, 1, 1}}));
    EXPECT_EQ(device.currentIp, (IpSettings{{198, 18, 1, 11}, {255, 255, 0, 0}, {0, 0, 0, 0}}));
    EXPECT_EQ(device.labAddress, (Ipv4{198, 18, 1, 10}));
    EXPECT_EQ(device.bootLoaderWaitMs, 0u);
    EXPECT_EQ(device.tcpResetBeforeLoad, 258);
    EXPECT_EQ(device.tls, (TlsOptions{ClientCertificate::Require, {"/O=Norvane/CN=Kestrava Test CA"}}));
    EXPECT_TRUE(device.Secured());  // security 12 has bit 0x04
    // The aggregate lists the fifteen DeviceFaults members in declaration order, which is also the
    // order the JSON gives them. Adding or reordering a member of DeviceFaults means changing this
    // line.
    EXPECT_EQ(device.faults,
              (DeviceFaults{true, 300, 2, 40, EntryListFault::OversizedLength, IpEchoFault::Mask, true,
                            AfterReset::BootLoaderReportingApplication, true, 3, 4, BootAckFault::Length,
                            true, TcpFault::Split, 200}));
}

// Round-trips a fully set device and a MAC-only one. DeviceToJson must therefore write output that
// ParseDevice accepts for set values and for values left at their defaults or unset.
TEST(Fleet, DeviceJsonRoundTrips) {
    DeviceConfig device;
    std::string error;
    ASSERT_TRUE(ParseDevice(json::parse(kFullDevice), "device", &device, &error)) << error;
    DeviceConfig again;
    ASSERT_TRUE(ParseDevice(DeviceToJson(device), "device", &again, &error)) << error;
    EXPECT_EQ(again, device);

    DeviceConfig plain;
    ASSERT_TRUE(ParseDevice(json{{"mac", "00:06:77:C8:00:01"}}, "device", &plain, &error)) << error;
    // `again` still holds the full device from above. This check therefore also shows that
    // ParseDevice replaces every field rather than merging into what the target held.
    ASSERT_TRUE(ParseDevice(DeviceToJson(plain), "device", &again, &error)) << error;
    EXPECT_EQ(again, plain);
}

// Only a MAC and stored IP settings are given. The row then comes from the MAC, and the identity
// takes its default status, app type and one extension word.
TEST(Fleet, Defaults) {
    DeviceConfig device;
    std::string error;
    const json object = {
        {"mac", "00:06:77:C8:00:01"},
        {"ip", {{"address", "198.18.1.5"}, {"mask", "255.255.255.0"}, {"gateway", "198.18.1.1"}}}};
    ASSERT_TRUE(ParseDevice(object, "device", &device, &error)) << error;
    EXPECT_EQ(device.modelRow, 43);  // byte 3 = 200
    EXPECT_EQ(device.identity.status, 1);
    EXPECT_EQ(device.identity.appType, 0x0100);
    EXPECT_EQ(device.identity.extensionWords, 1);
    // Software and security are absent, so both test false.
    EXPECT_FALSE(device.identity.software);
    EXPECT_FALSE(device.identity.security);
    // With no "current_ip", the current settings start out equal to the stored ones.
    EXPECT_EQ(device.currentIp, device.storedIp);
    EXPECT_EQ(device.faults, DeviceFaults{});
}

// A top-level "devices" array becomes a single segment. A "segments" array gives one segment per
// entry, including an unnamed one with no devices.
TEST(Fleet, OneSegmentOrSeveral) {
    Fleet fleet;
    std::string error;
    ASSERT_TRUE(ParseFleet(R"({"devices": [{"mac": "00:06:77:15:00:01"}, {"mac": "00:06:77:16:00:02"}]})",
                           &fleet, &error))
        << error;
    ASSERT_EQ(fleet.segments.size(), 1u);
    EXPECT_EQ(fleet.segments[0].devices.size(), 2u);

    // The same MAC sits in segments a and b and is accepted, because duplicates are only refused
    // within one segment. Lab addresses, by contrast, must differ across the whole fleet (see the
    // last error case).
    ASSERT_TRUE(ParseFleet(R"({"segments": [
        {"name": "a", "devices": [{"mac": "00:06:77:15:00:01", "lab_address": "198.18.1.10"}]},
        {"name": "b", "devices": [{"mac": "00:06:77:15:00:01", "lab_address": "198.18.2.10"}]},
        {"devices": []}]})",
                           &fleet, &error))
        << error;
    ASSERT_EQ(fleet.segments.size(), 3u);
    EXPECT_EQ(fleet.segments[1].name, "b");
    EXPECT_TRUE(fleet.segments[2].devices.empty());
}

// Each case checks only a substring of the error, so messages may grow. The path prefix differs by
// form: "fleet.devices[i]" for the single-array form and "segments[i].devices[j]" for the
// segmented form.
TEST(Fleet, ErrorsSayWhereAndWhy) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "fleet: not valid JSON"},
        {"[]", "fleet: expected an object"},
        {R"({"devices": [], "segments": []})", "fleet: expected either"},
        {R"({"segments": []})", "segments: expected an array of 1 to 64"},
        {R"({"segments": [{"devices": []}], "extra": 1})", "extra: unknown field"},
        {R"({"devices": {}})", "fleet.devices: expected an array"},
        {R"({"devices": [{}]})", "fleet.devices[0]: a device needs a \"mac\""},
        {R"({"devices": [{"mac": "00:06:77:15:00"}]})", "fleet.devices[0].mac: expected a MAC"},
        {R"({"devices": [{"mac": "01:06:77:15:00:01"}]})",
         "fleet.devices[0].mac: a device MAC cannot be a group"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "colour": 1}]})",
         "fleet.devices[0].colour: unknown field"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "model_row": 20}]})",
         "MAC byte 3 selects row 21, not 20"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "model_row": 44}]})",
         "model_row: expected a whole number"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "variant": 256}]})",
         "variant: expected a whole number"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "variant": -1}]})", "variant: expected a whole number"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "variant": 1.5}]})",
         "variant: expected a whole number"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "status": "running"}]})", "status: expected one of"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "app_version": "3"}]})",
         "app_version: expected a version"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "app_version": "3.256"}]})", "expected a version"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "id_word_30": [1, 2, 3]}]})",
         "expected exactly 4 bytes"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "extension_words": 1, "extension_data": [1,2,3,4,5]}]})",
         "extension_data: longer than the extension area"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "entries": [{"type": 0, "value": []}]}]})",
         "entries[0].type: expected a type from 1 to 255"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "software": "a\u0000b"}]})", "software: holds a NUL"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "ip": {"address": "1.2.3"}}]})",
         "ip.address: expected an IPv4"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "ip": {"adress": "1.2.3.4"}}]})",
         "ip.adress: unknown field"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "lab_address": "10.0.0.1"}]})",
         "lab addresses come from 198.18.0.0/15"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "faults": {"truncate_reply": 13}}]})",
         "truncate_reply: expected 0 (off) or a size from 14"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "faults": {"bad_entry_list": 1}}]})",
         "bad_entry_list: expected one of none, no_terminator"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "faults": {"reply_delay_ms": 60001}}]})",
         "reply_delay_ms"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "lab_address": "198.19.255.3"}]})",
         "198.19.255.0/24 is the lab's own"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "faults": {"tcp": "slow"}}]})",
         "faults.tcp: expected one of answer, no_answer, hang, close, split"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "faults": {"after_reset": 1}}]})",
         "faults.after_reset: expected one of boot_loader"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "faults": {"tcp_reply_size": 4097}}]})",
         "faults.tcp_reply_size: expected a whole number from 0 to 4096"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "boot_loader_wait_ms": 600001}]})",
         "boot_loader_wait_ms"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "tls": {"client_issuers": ["CN=x"]}}]})",
         "tls.client_issuers[0]: expected a name such as"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "tls": {"client_issuers": ["/NOSUCHFIELD=x"]}}]})",
         "tls.client_issuers[0]: expected a name such as"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01", "tls": {"client_certificate": true}}]})",
         "tls.client_certificate: expected one of none, request, require"},
        {R"({"devices": [{"mac": "00:06:77:15:00:01"}, {"mac": "00-06-77-15-00-01"}]})",
         "fleet.devices[1].mac: 00:06:77:15:00:01 appears twice"},
        {R"({"segments": [{"devices": [{"mac": "00:06:77:15:00:01", "lab_address": "198.18.1.9"}]},
                          {"devices": [{"mac": "00:06:77:15:00:02", "lab_address": "198.18.1.9"}]}]})",
         "segments[1].devices[0].lab_address: 198.18.1.9 is used twice"},
    };
    // A fresh Fleet and error string are used for each case, so one case's leftovers cannot
    // satisfy the next.
    for (const Case& c : cases) {
        Fleet fleet;
        std::string error;
        EXPECT_FALSE(ParseFleet(c.text, &fleet, &error)) << c.text;
        // On failure, the output shows both the input text and the full error that came back.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n  gave: " << error;
    }
}

// 254 characters of software text are accepted and 255 are refused.
TEST(Fleet, LongestSoftwareTextFitsItsLengthByte) {
    const std::string longest(254, 'x');
    DeviceConfig device;
    std::string error;
    EXPECT_TRUE(ParseDevice(json{{"mac", "00:06:77:15:00:01"}, {"software", longest}}, "d", &device, &error));
    EXPECT_FALSE(
        ParseDevice(json{{"mac", "00:06:77:15:00:01"}, {"software", longest + "x"}}, "d", &device, &error));
}

// With 255 extension words, 254 characters of software and one entry of 191 value bytes, the
// device's identity comes to 1514 bytes and is accepted.
TEST(Fleet, RefusesAnIdentityLargerThanAFrame) {
    json device = {{"mac", "00:06:77:15:00:01"},
                   {"extension_words", 255},
                   {"software", std::string(254, 'x')},
                   {"entries", {{{"type", 9}, {"value", std::vector<int>(191, 1)}}}}};
    DeviceConfig parsed;
    std::string error;
    EXPECT_TRUE(ParseDevice(device, "d", &parsed, &error)) << error;  // 1514 bytes
    // One more value byte grows the identity by exactly one byte, to 1515, which ParseDevice
    // refuses and names by size.
    device["entries"][0]["value"].push_back(1);
    EXPECT_FALSE(ParseDevice(device, "d", &parsed, &error));
    EXPECT_NE(error.find("1515 bytes, more than a frame holds"), std::string::npos) << error;
}

// In an update, null clears an optional field. Nested "faults" merge member by member: silent
// changes while reply_delay_ms keeps 300. Fields not named, such as security 12, stay as they
// were.
TEST(Fleet, UpdateKeepsOtherFieldsAndTheMac) {
    DeviceConfig device;
    std::string error;
    ASSERT_TRUE(ParseDevice(json::parse(kFullDevice), "device", &device, &error)) << error;
    DeviceConfig updated = device;
    ASSERT_TRUE(UpdateDevice(json{{"software", nullptr}, {"faults", {{"silent", false}}}}, "device", &updated,
                             &error))
        << error;
    EXPECT_FALSE(updated.identity.software);
    EXPECT_FALSE(updated.faults.silent);
    EXPECT_EQ(updated.faults.replyDelayMs, 300u);
    EXPECT_EQ(updated.identity.security, 12);

    DeviceConfig unchanged = device;
    // A MAC that differs from the device's own (…:02 against …:01) is refused. So is an unparsable
    // version.
    EXPECT_FALSE(UpdateDevice(json{{"mac", "00:06:77:15:00:02"}}, "device", &unchanged, &error));
    EXPECT_FALSE(UpdateDevice(json{{"variant", 1}, {"app_version", "x"}}, "device", &unchanged, &error));
    // Neither refused update changed the device.
    EXPECT_EQ(unchanged, device);
}

// Expects two segments, each device's lab address having segment index + 1 as its third byte
// (198.18.1.x in the first, 198.18.2.x in the second), at least three secured devices, and 18 to
// 24 devices in all.
TEST(Fleet, DemoNetwork) {
    std::ifstream in(KS_DEMO_FLEET);
    // Reads the whole file into a string; a missing file yields empty text, which ParseFleet
    // refuses as not valid JSON.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Fleet fleet;
    std::string error;
    ASSERT_TRUE(ParseFleet(text, &fleet, &error)) << error;
    ASSERT_EQ(fleet.segments.size(), 2u);
    size_t devices = 0;
    size_t secured = 0;
    for (size_t s = 0; s < fleet.segments.size(); ++s) {
        for (const DeviceConfig& device : fleet.segments[s].devices) {
            ++devices;
            secured += device.Secured() ? 1 : 0;
            ASSERT_TRUE(device.labAddress) << FormatMac(device.mac);
            EXPECT_EQ((*device.labAddress)[2], s + 1) << FormatMac(device.mac);
        }
    }
    EXPECT_GE(secured, 3u);  // the secured path can be shown
    EXPECT_GE(devices, 18u);
    EXPECT_LE(devices, 24u);
}

}  // namespace
}  // namespace ks::sim
