/*
 * Drives the JSON control interface through HandleControlRequest on a simulator that starts with
 * no devices: adding, changing, reading, listing and removing devices, the counters a device keeps
 * of what it received, the error text of refused requests, and the lab address list and memory
 * image readout. Each request is one JSON object serialized to a line, and each reply is parsed
 * back so its fields can be compared.
 */
#include "control.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "fleet.h"

namespace ks::sim {
namespace {

using nlohmann::json;

class Control : public ::testing::Test {
  protected:
    json Ask(const json& request) { return json::parse(HandleControlRequest(simulator, request.dump())); }

    // Starts with an empty device list; each test adds the devices it uses.
    Simulator simulator{{}};
};

TEST_F(Control, AddSetGetListRemove) {
    EXPECT_EQ(Ask({{"op", "ping"}}), json({{"ok", true}}));
    ASSERT_EQ(Ask({{"op", "add"}, {"device", {{"mac", "00:06:77:15:00:01"}, {"software", "a"}}}})["ok"],
              true);
    ASSERT_EQ(Ask({{"op", "add"}, {"device", {{"mac", "00:06:77:16:00:02"}}}})["ok"], true);
    EXPECT_EQ(Ask({{"op", "list"}})["devices"], json({"00:06:77:15:00:01", "00:06:77:16:00:02"}));

    // A set changes only the fields it names: software keeps the "a" given at add while
    // app_version and the silent fault change.
    const json set = Ask({{"op", "set"},
                          {"mac", "00:06:77:15:00:01"},
                          {"device", {{"app_version", "3.7"}, {"faults", {{"silent", true}}}}}});
    ASSERT_EQ(set["ok"], true) << set;
    const json device = Ask({{"op", "get"}, {"mac", "00:06:77:15:00:01"}})["device"];
    EXPECT_EQ(device["app_version"], "3.7");
    EXPECT_EQ(device["software"], "a");
    EXPECT_EQ(device["faults"]["silent"], true);

    EXPECT_EQ(Ask({{"op", "remove"}, {"mac", "00:06:77:15:00:01"}})["ok"], true);
    EXPECT_EQ(Ask({{"op", "list"}})["devices"], json({"00:06:77:16:00:02"}));
}

TEST_F(Control, ReceivedAndClear) {
    ASSERT_EQ(Ask({{"op", "add"}, {"device", {{"mac", "00:06:77:15:00:01"}}}})["ok"], true);
    std::vector<uint8_t> set = {0x00, 0x06, 0x77, 0x15, 0x00, 0x01, 2,   0,  0,    0,   0,
                                9,    0x11, 0xFE, 0xAA, 0,    1,    12,  0,  0x20, 198, 18,
                                1,    7,    255,  255,  255,  0,    198, 18, 1,    1};
    ASSERT_EQ(simulator.HandleFrame(set).size(), 1u);
    json received = Ask({{"op", "received"}, {"mac", "00:06:77:15:00:01"}})["received"];
    EXPECT_EQ(received["ip_info_sets"], 1);
    EXPECT_EQ(received["replies_sent"], 1);
    EXPECT_EQ(received["last_requester"], "02:00:00:00:00:09");
    EXPECT_EQ(received["ip_settings_set"],
              json::parse(R"([{"address":"198.18.1.7","mask":"255.255.255.0","gateway":"198.18.1.1"}])"));
    // clear_received takes no mac and zeroes the counters and the recorded settings.
    EXPECT_EQ(Ask({{"op", "clear_received"}})["ok"], true);
    received = Ask({{"op", "received"}, {"mac", "00:06:77:15:00:01"}})["received"];
    EXPECT_EQ(received["ip_info_sets"], 0);
    EXPECT_TRUE(received["ip_settings_set"].empty());
}

TEST_F(Control, Refusals) {
    ASSERT_EQ(Ask({{"op", "add"}, {"device", {{"mac", "00:06:77:15:00:01"}}}})["ok"], true);
    struct Case {
        std::string line;
        const char* error;
    };
    // Error texts are matched by substring; for errors inside the device object the field path
    // ("device:", "device.variant:") leads the text.
    const Case cases[] = {
        {"", "a request is one JSON object"},
        {"[1]", "a request is one JSON object"},
        {R"({"mac": "00:06:77:15:00:01"})", "needs an \"op\""},
        {R"({"op": "reboot", "mac": "00:06:77:15:00:01"})", "unknown op \"reboot\""},
        {R"({"op": "get"})", "needs a \"mac\""},
        {R"({"op": "get", "mac": "nonsense"})", "not a MAC address"},
        {R"({"op": "get", "mac": "00:06:77:15:00:09"})", "no device 00:06:77:15:00:09"},
        {R"({"op": "add", "device": {"mac": "00:06:77:15:00:01"}})", "already on this segment"},
        {R"({"op": "add", "device": {"software": "x"}})", "device: a device needs a \"mac\""},
        {R"({"op": "set", "mac": "00:06:77:15:00:01"})", "needs a \"device\""},
        {R"({"op": "set", "mac": "00:06:77:15:00:01", "device": {"variant": "x"}})",
         "device.variant: expected"},
    };
    for (const Case& c : cases) {
        const json reply = json::parse(HandleControlRequest(simulator, c.line));
        EXPECT_EQ(reply["ok"], false) << c.line;
        EXPECT_NE(reply["error"].get<std::string>().find(c.error), std::string::npos)
            << c.line << " → " << reply;
    }
}

TEST_F(Control, ImagesAndLabAddresses) {
    ASSERT_EQ(Ask({{"op", "add"},
                   {"device",
                    {{"mac", "00:06:77:15:00:01"},
                     {"status", "boot_loader"},
                     {"lab_address", "198.18.1.10"}}}})["ok"],
              true);
    ASSERT_EQ(Ask({{"op", "add"},
                   {"device",
                    {{"mac", "00:06:77:16:00:02"},
                     {"lab_address", "198.18.1.11"},
                     {"faults", {{"tcp", "no_answer"}}}}}})["ok"],
              true);
    ASSERT_EQ(Ask({{"op", "add"}, {"device", {{"mac", "00:06:77:17:00:03"}}}})["ok"], true);
    // Only devices given a lab_address are listed, so the third is absent; answers is false for
    // the one whose TCP fault is no_answer.
    EXPECT_EQ(
        Ask({{"op", "lab_addresses"}})["addresses"],
        json::parse(
            R"([{"address": "198.18.1.10", "answers": true}, {"address": "198.18.1.11", "answers": false}])"));

    SimDevice& device = *simulator.Find(*ParseMac("00:06:77:15:00:01"));
    ASSERT_TRUE(device.received().boot.image.Write(0x100, std::vector<uint8_t>{0xDE, 0xAD}));
    ASSERT_TRUE(device.received().boot.image.Write(0x200, std::vector<uint8_t>{0xBE, 0xEF}));
    const std::string file = testing::TempDir() + "/control-image.bin";
    // Asks for the boot image region starting at 0x200: the reply lists both regions, gives the
    // chosen one's address, size, lowercase hex and SHA-256, and writes its raw bytes to the file.
    const json image = Ask({{"op", "image"},
                            {"mac", "00:06:77:15:00:01"},
                            {"source", "boot"},
                            {"address", 0x200},
                            {"hex", true},
                            {"file", file}});
    ASSERT_EQ(image["ok"], true) << image;
    EXPECT_EQ(image["regions"].size(), 2u);
    EXPECT_EQ(image["regions"][0]["address"], 0x100);
    EXPECT_EQ(image["address"], 0x200);
    EXPECT_EQ(image["size"], 2);
    EXPECT_EQ(image["hex"], "beef");
    EXPECT_EQ(image["sha256"], Sha256Hex(std::vector<uint8_t>{0xBE, 0xEF}));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "\xBE\xEF");
    std::remove(file.c_str());

    // An image with nothing written reads as size 0 and empty hex rather than as an error.
    const json empty = Ask({{"op", "image"}, {"mac", "00:06:77:15:00:01"}, {"source", "tcp"}, {"hex", true}});
    EXPECT_EQ(empty["size"], 0);
    EXPECT_EQ(empty["hex"], "");
    // address must be where a region starts; 0x101 lies inside the region at 0x100, and the error
    // names it in decimal.
    EXPECT_EQ(
        Ask({{"op", "image"}, {"mac", "00:06:77:15:00:01"}, {"source", "boot"}, {"address", 0x101}})["error"],
        "no region starts at 257");
    EXPECT_EQ(Ask({{"op", "image"}, {"mac", "00:06:77:15:00:01"}, {"source", "flash"}})["ok"], false);

    // running follows the status given at add and is application when none was given.
    EXPECT_EQ(Ask({{"op", "received"}, {"mac", "00:06:77:15:00:01"}})["running"], "boot_loader");
    EXPECT_EQ(Ask({{"op", "received"}, {"mac", "00:06:77:16:00:02"}})["running"], "application");
    Ask({{"op", "clear_received"}});
    // clear_received also empties the boot image written above.
    EXPECT_EQ(device.received().boot.image.size(), 0u);
}

}  // namespace
}  // namespace ks::sim
