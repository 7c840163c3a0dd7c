// The configuration logic against simulated devices in a lab of the test's own (simulators only, no frame
// service): the devices as the session model holds them and the simulator's control requests.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "config_fixture.h"
#include "kslab/lab.h"

namespace ks::config::testing {

struct LabDevice {
    const char* name;
    const char* mac;
    const char* model;
    const char* ip;
    int32_t status;
    const char* software;
};

class LabConfigTest : public ConfigTest {
  protected:
    // Starts the lab on one segment of `fleet` and puts the devices into the model (static addresses on
    // 198.18.1.0/24). Skips without the lab's privileges.
    void StartLab(const char* fleet, std::initializer_list<LabDevice> devices) {
        if (auto reason = labtest::LabSkipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        ConfigTest::SetUp();
        std::string error;
        ASSERT_TRUE(lab_.Start({fleet}, &error)) << error;
        for (const LabDevice& d : devices) {
            model::UIEntry entry;
            entry.name = d.name;
            entry.model = d.model;
            entry.ipAddress = d.ip;
            entry.ipState = 2;
            entry.subnetMask = "255.255.255.0";
            entry.gateway = "198.18.1.1";
            entry.macAddress = d.mac;
            entry.software = d.software;
            entry.status = d.status;
            entry.parent = "ROOT";
            ASSERT_TRUE(model_.AddDevice(entry));
        }
    }
    void TearDown() override {
        lab_.Stop();
        ConfigTest::TearDown();
    }

    // The web servers on their own ports (80, 443).
    ConfigServices LabServices(web::CKSHttpSession& http) {
        return {.model = model_,
                .http = http,
                .pleaseWait = &wait_,
                .prompter = &prompter_,
                .log = &log_,
                .settings = &settings_,
                .deviceActions = &actions_,
                .webPort = std::nullopt};
    }
    ConfigServices LabServices() { return LabServices(http_); }

    void Set(const LabDevice& d, const nlohmann::json& change) {
        const nlohmann::json reply = lab_.Control(0, {{"op", "set"}, {"mac", d.mac}, {"device", change}});
        ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
    }
    nlohmann::json Get(const LabDevice& d) {
        return lab_.Control(0, {{"op", "get"}, {"mac", d.mac}})["device"];
    }
    nlohmann::json Web(const LabDevice& d) {
        return lab_.Control(0, {{"op", "received"}, {"mac", d.mac}})["received"]["web"];
    }
    // Every pair the device was sent, in order.
    std::vector<std::pair<std::string, std::string>> Written(const LabDevice& d) {
        return Web(d)["written"].get<std::vector<std::pair<std::string, std::string>>>();
    }
    void ClearReceived() { ASSERT_TRUE(lab_.Control(0, {{"op", "clear_received"}}).value("ok", false)); }

    template <typename F>
    auto InHost(F body) {
        decltype(body()) result{};
        lab_.RunInHost([&] { result = body(); });
        return result;
    }

    static labtest::LabOptions SimulatorsOnly() {
        labtest::LabOptions options;
        options.startDriver = false;
        return options;
    }

    labtest::Lab lab_{SimulatorsOnly()};
};

}  // namespace ks::config::testing
