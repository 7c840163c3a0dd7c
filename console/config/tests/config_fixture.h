// The surroundings of the configuration logic for a test: a private folder, a session model with devices,
// an HTTP session, an event log that records everything, a recording prompter and scripted selections.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config_services.h"
#include "config/field_selection.h"
#include "model/console_settings.h"
#include "model/event_log.h"
#include "model/ui_struct.h"
#include "platform/profile.h"
#include "platform/prompts.h"
#include "web/http_session.h"

namespace ks::config::testing {

// Credentials provider that declines every prompt, so a 401 answered to the fixture's own HTTP
// session gets no user name or password.
class NoCredentials : public web::CredentialsProvider {
  public:
    // Returning nullopt offers nothing, whatever realm text is passed in.
    std::optional<web::HttpCredentials> AskCredentials(const std::string&) override { return std::nullopt; }
};

// Checks what the test's function checks.
class ScriptedSelector : public FieldSelector {
  public:
    // With no function the tree is left as offered, which the tests use as a user who selects
    // nothing and gets the "did not select" results.
    explicit ScriptedSelector(std::function<void(FieldTree&)> choose = {}) : choose_(std::move(choose)) {}
    // The tree is copied into lastTree before the script edits it, so lastTree shows what was
    // offered rather than what was chosen.
    void Choose(FieldTree& tree) override {
        ++asked;
        lastTree = tree;
        if (choose_) {
            choose_(tree);
        }
    }
    // Lets a test prove whether a selection was shown at all: it stays 0 when the caller already
    // supplies the keys or the file is refused first.
    int asked = 0;
    FieldTree lastTree;

  private:
    std::function<void(FieldTree&)> choose_;
};

// Selects everything: the root checked.
inline ScriptedSelector SelectAll() {
    return ScriptedSelector([](FieldTree& tree) { SetChecked(tree, tree.root, true); });
}

// Device actions that only record the device names in call order and answer every call with the
// same result.
class RecordingDeviceActions : public DeviceActions {
  public:
    bool RebootDevice(const std::string& name) override {
        reboots.push_back(name);
        return result;
    }
    bool SendIpSettings(const std::string& name) override {
        ipSettings.push_back(name);
        return result;
    }
    // Set to false to make both actions report failure, as the fallback test does for the admin
    // protocol.
    bool result = true;
    std::vector<std::string> reboots;
    std::vector<std::string> ipSettings;
};

// Records every text shown and tracks nesting: each Show adds one to depth and each Hide takes one
// away, so balanced calls end at 0.
class RecordingWaitBox : public PleaseWaitBox {
  public:
    void Show(std::string_view text) override {
        shown.emplace_back(text);
        ++depth;
    }
    void Hide() override { --depth; }
    std::vector<std::string> shown;
    int depth = 0;
};

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "ksconfig.XXXXXX").string();
        // mkdtemp rewrites the six X's inside pattern's buffer, so pattern holds the real folder
        // name afterwards; a null return fails the setup before any path is used.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Both variables point at the private folder, so profile and data files of one test never
        // meet another test's files.
        setenv("KSPLUS_DATA_DIR", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        // Called after the environment changes so profile contents cached earlier are not reused
        // for this test's folder.
        platform::ForgetProfileCache();
        log_.SetFileName(root_ / "events.ksl");
        // All logging switches on, so Events() and Logged() can see both application and device
        // events.
        settings_.enableLogging = 1;
        settings_.logAppEvents = 1;
        settings_.logDeviceEvents = 1;
        settings_.watchAllDevices = 1;
    }
    // The error_code overload keeps remove_all from throwing; a folder that cannot be removed is
    // silently left behind.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path File(const std::string& name) const { return root_ / name; }

    // A device on 127.0.0.1, on-line by MAC, with web settings firmware.
    void AddDevice(const std::string& name, const std::string& modelName, const std::string& ip = "127.0.0.1",
                   int32_t status = 1, const std::string& software = "Streamhold 3.12") {
        model::UIEntry entry;
        entry.name = name;
        entry.model = modelName;
        entry.ipAddress = ip;
        entry.subnetMask = "255.255.255.0";
        entry.gateway = "127.0.0.254";
        entry.macAddress = "00:C0:4E:08:00:01";
        entry.software = software;
        entry.status = status;
        entry.parent = "ROOT";
        // A fatal assertion here returns only from AddDevice; the calling test still continues
        // after a failed add.
        ASSERT_TRUE(model_.AddDevice(entry));
    }

    model::UIEntry Entry(const std::string& name) const {
        // The model lock is held across the name lookup and the copy, so the returned entry is a
        // consistent snapshot.
        auto lock = model_.Hold();
        return model_.Entry(model_.IndexOfName(name));
    }

    // The services hold the fixture's members by reference and pointer, so they must not outlive
    // the fixture; webPort sends HTTP to the given local port.
    ConfigServices Services(uint16_t port) {
        ConfigServices services{.model = model_, .http = http_};
        services.pleaseWait = &wait_;
        services.prompter = &prompter_;
        services.log = &log_;
        services.settings = &settings_;
        services.deviceActions = &actions_;
        services.webPort = port;
        return services;
    }

    // Every event text written so far, in order.
    std::vector<std::string> Events() const {
        // Keeps lines of the "Events" section that start with "Event" but not "Events Count" and
        // drops everything up to the first '=': "Event1=abc" gives "abc".
        std::vector<std::string> events;
        for (const std::string& line : platform::ReadProfileSection(log_.FileName(), "Events")) {
            if (line.starts_with("Event") && !line.starts_with("Events Count")) {
                // A line without '=' makes find return npos, and npos + 1 wraps to 0, so the whole
                // line is kept.
                events.push_back(line.substr(line.find('=') + 1));
            }
        }
        return events;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& event : Events()) {
            // Matching on the end of the text ignores whatever prefix the log puts before a
            // message.
            if (event.ends_with(text)) {
                return true;
            }
        }
        return false;
    }

    std::filesystem::path root_;
    model::CUIStruct model_;
    NoCredentials credentials_;
    // Declared after credentials_, so member order guarantees the provider exists when the session
    // is built; the two timeouts are 2 s and 10 s.
    web::CKSHttpSession http_{
        credentials_, web::HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(10000)}};
    model::EventLog log_;
    model::ConsoleSettings settings_;
    platform::RecordingPrompter prompter_;
    RecordingDeviceActions actions_;
    RecordingWaitBox wait_;
};

}  // namespace ks::config::testing
