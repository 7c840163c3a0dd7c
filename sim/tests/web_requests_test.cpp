// The device's side of the web form exchanges, request by request, without sockets.
#include "web_requests.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fleet.h"

namespace ks::sim {
namespace {

using nlohmann::json;

// A parse failure is reported through EXPECT_TRUE with its error text, but the config is still
// returned, so the test goes on.
DeviceConfig Device(const json& object) {
    DeviceConfig config;
    std::string error;
    EXPECT_TRUE(ParseDevice(object, "device", &config, &error)) << error;
    return config;
}

// A 32-port device (MAC byte 3 = 0x12) at 198.18.1.10.
SimDevice ThirtyTwoPorts(json web = json::object()) {
    return SimDevice(
        Device({{"mac", "00:C0:4E:12:00:01"},
                {"ip", {{"address", "198.18.1.10"}, {"mask", "255.255.0.0"}, {"gateway", "198.18.1.1"}}},
                {"web", web}}));
}

WebReply Post(SimDevice& device, const std::string& target, const std::string& authorization = "") {
    // The last argument is the time passed to the handler; the reset test checks BootLoaderRunning
    // against the same 1000.
    return HandleWebRequest(device, {"POST", target, authorization}, 1000);
}

std::string Body(SimDevice& device, const std::string& target) {
    const WebReply reply = Post(device, target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_TRUE(reply.body.starts_with("<html>") && reply.body.ends_with("</html>")) << reply.body;
    // Strips the 6-character opening tag and the 7-character closing tag, hence 13 in total.
    return reply.body.substr(6, reply.body.size() - 13);
}

// Counts the key-value items in a record by its quote-comma separators plus one for the last item,
// which has none: the text 10,"a",11,"b" has one separator and gives 2; an empty record gives 0.
size_t Items(const std::string& record) {
    size_t count = 0;
    for (size_t at = record.find("\","); at != std::string::npos; at = record.find("\",", at + 2))
        ++count;
    return record.empty() ? 0 : count + 1;
}

TEST(WebRequests, RecordsOfAThirtyTwoPortDevice) {
    SimDevice device = ThirtyTwoPorts({{"settings", {{"13", "90"}, {"42_32", "115200"}}}});
    // Keys 10-12 come from the IP settings, 13 is overridden to 90 by the web settings, and 14 and
    // 15 keep their factory values.
    EXPECT_EQ(Body(device, "/goforms/READ?DATA=NETWORK_CONFIG"),
              R"(10,"198.18.1.10",11,"255.255.0.0",12,"198.18.1.1",13,"90",14,"10",15,"5")");
    const std::string email = Body(device, "/goforms/READ?DATA=EMAIL_CONFIG");
    EXPECT_EQ(Items(email), 19u);
    EXPECT_TRUE(email.starts_with(R"(20,"0.0.0.0",21,"device")")) << email;
    EXPECT_TRUE(email.ends_with(R"(2F,"0",30,"0",31,"0",32,"0")")) << email;
    const std::string rfc = Body(device, "/goforms/READ?DATA=RFC1006_CONFIG");
    // One item for the whole record plus four per port: 1 + 32 × 4 = 129.
    EXPECT_EQ(Items(rfc), 1u + 32 * 4);
    EXPECT_TRUE(rfc.ends_with(R"(81_32,"TSAP32",82_32,"0.0.0.0",83_32,"102",84_32,"")")) << rfc;
    const std::string ports = Body(device, "/goforms/READ?DATA=PORT_CONFIG");
    // 65 items per port across 32 ports gives 2080; port keys carry the two-digit port number
    // after an underscore.
    EXPECT_EQ(Items(ports), 32u * 65);
    EXPECT_TRUE(ports.starts_with(R"(41_01,"RS-232",42_01,"9600",)")) << ports.substr(0, 40);
    EXPECT_NE(ports.find(R"(42_32,"115200")"), std::string::npos);
    EXPECT_NE(ports.find(R"(4E_07,"10007")"), std::string::npos);
    EXPECT_TRUE(ports.ends_with(R"(73_32,"0")"));
    EXPECT_EQ(Body(device, "/goforms/READ?DATA=SECURITY_CONFIG"), R"(A0,"1",A1,"0",A2,"0",A3,"0",A4,"0")");
    // A device with no protocol groups answers this read with an empty record.
    EXPECT_EQ(Body(device, "/goforms/READ?DATA=WHAT_DO_YOU_HAVE"), "");
    // Every one of the six reads is counted, including the one with an empty answer.
    EXPECT_EQ(device.received().web.reads, 6u);
}

TEST(WebRequests, OptionalKeysAndMissingSecurityRecord) {
    SimDevice device = ThirtyTwoPorts({{"optional_keys", {"A4"}}, {"ports", 2}});
    // Listing only A4 as optional leaves key 15 out of NETWORK_CONFIG and A2 and A3 out of
    // SECURITY_CONFIG.
    EXPECT_EQ(Body(device, "/goforms/READ?DATA=NETWORK_CONFIG").find(",15,"), std::string::npos);
    EXPECT_EQ(Body(device, "/goforms/READ?DATA=SECURITY_CONFIG"), R"(A0,"1",A1,"0",A4,"0")");
    EXPECT_EQ(Items(Body(device, "/goforms/READ?DATA=PORT_CONFIG")), 2u * 65);

    SimDevice bare = ThirtyTwoPorts({{"security_record", false}});
    // With the security record turned off, its read succeeds but returns nothing.
    EXPECT_EQ(Body(bare, "/goforms/READ?DATA=SECURITY_CONFIG"), "");
}

TEST(WebRequests, WritesStoreDecodedPairs) {
    SimDevice device = ThirtyTwoPorts();
    // A value holding "&" and "=" arrives as one value; keys 10-12 are the stored IP settings.
    EXPECT_EQ(Body(device, "/goforms/WRITE?21=x%2610%3D1.2.3.4&41_03=RS-485&11=255.255.255.0&A1=1&99_33=1&"),
              "OK");
    const WebConfig& web = device.config().web;
    EXPECT_EQ(web.settings,
              (std::map<std::string, std::string>{{"21", "x&10=1.2.3.4"}, {"41_03", "RS-485"}, {"A1", "1"}}));
    // Only the mask was written, so the address keeps its configured value and key 11 does not
    // land in the settings map.
    EXPECT_EQ(FormatIpv4(device.config().storedIp.address), "198.18.1.10");
    EXPECT_EQ(FormatIpv4(device.config().storedIp.mask), "255.255.255.0");
    const auto& received = device.received().web;
    EXPECT_EQ(received.writes, 1u);
    EXPECT_EQ(received.unknownKeys, 1u);  // port 33 of a 32-port device
    // written keeps all five decoded pairs in arrival order, including key 11 and the unknown key,
    // even though neither is stored as a setting.
    ASSERT_EQ(received.written.size(), 5u);
    EXPECT_EQ(received.written[0], (std::pair<std::string, std::string>{"21", "x&10=1.2.3.4"}));
    EXPECT_NE(Body(device, "/goforms/READ?DATA=EMAIL_CONFIG").find(R"(21,"x&10=1.2.3.4")"),
              std::string::npos);

    EXPECT_EQ(Body(device, "/goforms/WRITE?FUNC=RESTORE_PORT_SETTINGS"), "OK");
    EXPECT_EQ(device.config().web.settings,
              (std::map<std::string, std::string>{{"21", "x&10=1.2.3.4"}, {"A1", "1"}}));
    EXPECT_EQ(received.restores, 1u);
}

TEST(WebRequests, Knobs) {
    SimDevice device = ThirtyTwoPorts(
        {{"password", "secret"}, {"access_errors", {"EMAIL_CONFIG", "WRITE"}}, {"reply_delay_ms", 250}});
    const WebReply none = Post(device, "/goforms/READ?DATA=NETWORK_CONFIG");
    EXPECT_EQ(none.status, 401);
    // With a password set, a request without credentials gets 401 with a challenge.
    EXPECT_TRUE(none.challenge);
    EXPECT_EQ(Post(device, "/goforms/READ?DATA=NETWORK_CONFIG", "Basic YWRtaW46d3Jvbmc=").status,
              401);                                     // admin:wrong
    const std::string good = "Basic YWRtaW46c2VjcmV0";  // admin:secret
    const WebReply network = Post(device, "/goforms/READ?DATA=NETWORK_CONFIG", good);
    EXPECT_EQ(network.status, 200);
    EXPECT_EQ(network.delayMs, 250u);
    EXPECT_EQ(Post(device, "/goforms/READ?DATA=EMAIL_CONFIG", good).body, "<html>Access Error</html>");
    // A blocked write stores nothing, as the empty settings map shows.
    EXPECT_EQ(Post(device, "/goforms/WRITE?13=1", good).body, "<html>Access Error</html>");
    EXPECT_TRUE(device.config().web.settings.empty());
    // Only the two refused requests are counted as unauthorized.
    EXPECT_EQ(device.received().web.unauthorized, 2u);
    EXPECT_EQ(device.received().web.lastUser, "admin");

    SimDevice moved = ThirtyTwoPorts({{"redirect", "http://198.18.1.99/home.asp"}});
    const WebReply redirect = Post(moved, "/goforms/READ?DATA=NETWORK_CONFIG");
    // No password is set on this device, so the redirect is answered without credentials.
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.location, "http://198.18.1.99/home.asp");
}

TEST(WebRequests, ResetUnitRestartsTheDevice) {
    SimDevice device = ThirtyTwoPorts();
    EXPECT_FALSE(device.BootLoaderRunning(1000));
    EXPECT_EQ(Body(device, "/goforms/resetUnit"), "OK");
    // Asking BootLoaderRunning at the same time the reset was handled reports the boot loader as
    // running.
    EXPECT_TRUE(device.BootLoaderRunning(1000));
    EXPECT_EQ(device.received().web.resets, 1u);
    // An unknown path under /goforms answers 404.
    EXPECT_EQ(Post(device, "/goforms/nothing").status, 404);
}

TEST(WebRequests, ProtocolGroups) {
    SimDevice device = ThirtyTwoPorts({{"protocol_groups",
                                        {{{"name", "MODBUS"}, {"text", "[MODBUS]ADDR=1, TIMEOUT=500"}},
                                         {{"name", "SERIAL PORT"}, {"text", "[SERIAL PORT]BAUD=9600"}}}},
                                       {"group_list_trailing_star", false}});
    // Group names are joined with "*", and no star follows the last because
    // group_list_trailing_star is false.
    EXPECT_EQ(Body(device, "/goforms/READ?DATA=WHAT_DO_YOU_HAVE"), "MODBUS*SERIAL PORT");
    EXPECT_EQ(Body(device, "/goforms/READ?DATA=SERIAL%20PORT"), "[SERIAL PORT]BAUD=9600");
    // Once protocol groups are configured, NETWORK_CONFIG reads back empty.
    EXPECT_EQ(Body(device, "/goforms/READ?DATA=NETWORK_CONFIG"), "");
    // The write key is the group name without its space, and the decoded value replaces the text
    // after the bracketed name.
    EXPECT_EQ(Body(device, "/goforms/WRITE?SERIALPORT=BAUD%3D19200"), "OK");
    EXPECT_EQ(Body(device, "/goforms/READ?DATA=SERIAL PORT"), "[SERIAL PORT]BAUD=19200");
}

TEST(WebRequests, QueryAndCredentialDecoding) {
    // A "%" without two hex digits after it is kept as it is.
    EXPECT_EQ(PercentDecode("a%20b%2"), "a b%2");
    // Invalid hex after "%" is kept as well, and "+" is not turned into a space.
    EXPECT_EQ(PercentDecode("%zz+%41"), "%zz+A");
    // Empty segments are skipped, a key without "=" gets an empty value, and only the first "="
    // splits key from value.
    EXPECT_EQ(DecodeQueryPairs("a=1&&b&c=x=y"),
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", ""}, {"c", "x=y"}}));
    std::string user;
    std::string password;
    EXPECT_TRUE(DecodeBasicAuthorization("Basic dTpwOnE=", &user, &password));  // u:p:q
    EXPECT_EQ(user, "u");
    // Only the first colon separates user from password, so the password keeps the rest.
    EXPECT_EQ(password, "p:q");
    EXPECT_FALSE(DecodeBasicAuthorization("Bearer abc", &user, &password));
    // A scheme other than Basic, or text that is not valid base64, is refused.
    EXPECT_FALSE(DecodeBasicAuthorization("Basic !!", &user, &password));
}

TEST(WebRequests, WebFieldsRoundTripAndRefusals) {
    const json object = {{"mac", "00:C0:4E:08:00:01"},
                         {"web",
                          {{"ports", 6},
                           {"settings", {{"41_02", "RS-485"}, {"A1", "1"}}},
                           {"user", "root"},
                           {"password", "pw"},
                           {"access_errors", {"EMAIL_CONFIG"}},
                           {"redirect", "http://x/"},
                           {"reply_delay_ms", 5},
                           {"security_record", false},
                           {"optional_keys", {"15"}},
                           {"protocol_groups", {{{"name", "G"}, {"text", "[G]a=1"}}}},
                           {"group_list_trailing_star", false}}}};
    const DeviceConfig device = Device(object);
    EXPECT_EQ(device.web.ports, 6);
    // keysA2A3 is false because optional_keys lists only key 15.
    EXPECT_FALSE(device.web.keysA2A3);
    DeviceConfig again;
    std::string error;
    ASSERT_TRUE(ParseDevice(DeviceToJson(device), "device", &again, &error)) << error;
    // Writing the config to JSON and parsing it back gives an equal config, so every web field
    // survives the round trip.
    EXPECT_EQ(again, device);

    // A null setting goes back to its factory value.
    ASSERT_TRUE(UpdateDevice({{"web", {{"settings", {{"A1", nullptr}}}}}}, "device", &again, &error))
        << error;
    // Only A1 is removed; the other override is untouched.
    EXPECT_EQ(again.web.settings, (std::map<std::string, std::string>{{"41_02", "RS-485"}}));

    for (const json& bad :
         {json{{"settings", {{"10", "1.2.3.4"}}}}, json{{"settings", {{"13", "a\"b"}}}},
          json{{"settings", {{"41_33", "x"}}}}, json{{"optional_keys", {"A3"}}}, json{{"ports", 33}},
          json{{"protocol_groups", {{{"name", "a*b"}}}}}, json{{"colour", 1}}}) {
        DeviceConfig changed = device;
        EXPECT_FALSE(UpdateDevice({{"web", bad}}, "device", &changed, &error)) << bad.dump();
        // Each refusal names its field under the device.web. prefix.
        EXPECT_TRUE(error.starts_with("device.web.")) << error;
    }
}

}  // namespace
}  // namespace ks::sim
