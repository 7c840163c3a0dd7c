#include "control.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fleet.h"

namespace ks::sim {
namespace {

using nlohmann::json;

class Control : public ::testing::Test {
  protected:
    json Ask(const json& request) { return json::parse(HandleControlRequest(simulator, request.dump())); }

    Simulator simulator{{}};
};

TEST_F(Control, AddSetGetListRemove) {
    EXPECT_EQ(Ask({{"op", "ping"}}), json({{"ok", true}}));
    ASSERT_EQ(Ask({{"op", "add"}, {"device", {{"mac", "00:06:77:15:00:01"}, {"software", "a"}}}})["ok"],
              true);
    ASSERT_EQ(Ask({{"op", "add"}, {"device", {{"mac", "00:06:77:16:00:02"}}}})["ok"], true);
    EXPECT_EQ(Ask({{"op", "list"}})["devices"], json({"00:06:77:15:00:01", "00:06:77:16:00:02"}));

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

}  // namespace
}  // namespace ks::sim
