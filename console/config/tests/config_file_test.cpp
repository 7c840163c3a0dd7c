// Configuration files through the profile module: the layout written, the records read back, the protocol
// section's round trip.
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/protocol_record.h"
#include "config_fixture.h"
#include "platform/files.h"

namespace ks::config {
namespace {

using testing::ConfigTest;

// Reads the whole file in binary mode, so "\r\n" line ends are kept for exact comparison; a
// missing file gives an empty string.
std::string Content(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ConfigFileTest : public ConfigTest {};

// Content handed over in memory reads as the same file on disk does: records, values and sections, including
// the odd files (no final line end, LF only, duplicate sections, a quoted value, an overlong value).
TEST_F(ConfigFileTest, ContentInMemoryReadsAsTheFile) {
    // The cases cover CRLF without a final line end; LF with a lower-case section, a quoted and
    // padded value and a repeat of the section; a 400-character value; empty content; and lines
    // with no section, an empty name or an unclosed bracket.
    const std::string texts[] = {
        "[Device ID]\r\nDevice Name=A\r\n[Network Settings]\r\nIP Address=198.18.0.7\r\n"
        "[Port 03 Settings]\r\nMode=RS-232\r\n[Security Settings]\r\nEnable Telnet/ssh=1",
        "[network settings]\nip address = \"198.18.0.9\" \n[Network Settings]\nSubnet Mask=255.0.0.0\n"
        "[Protocol Settings]\n***MODBUS***\nSlave=1\n",
        "[Email Settings]\r\nEmail Sender=" + std::string(400, 'x') + "\r\n",
        "",
        "no section\r\n=\r\n[\r\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The same path is rewritten for every case, so each comparison sees only that case's
        // content.
        const std::filesystem::path path = File("same.bvc");
        ASSERT_TRUE(platform::WriteFileAtomically(path, text));
        const ConfigFile onDisk(path);
        const ConfigFile inMemory = ConfigFile::FromText(text);
        EXPECT_EQ(ReadConfigFile(inMemory), ReadConfigFile(onDisk));
        // "Nowhere" checks that a missing section agrees too.
        for (const char* section : {"Network Settings", "Email Settings", "Protocol Settings", "Nowhere"}) {
            EXPECT_EQ(inMemory.ReadSection(section), onDisk.ReadSection(section));
            EXPECT_EQ(inMemory.HasSection(section), onDisk.HasSection(section));
        }
        EXPECT_EQ(inMemory.ReadValue("Email Settings", "Email Sender"),
                  onDisk.ReadValue("Email Settings", "Email Sender"));
        EXPECT_TRUE(inMemory.CanRead());
    }
    // Content in memory has no file to write to.
    const ConfigFile inMemory = ConfigFile::FromText("");
    EXPECT_FALSE(inMemory.PrepareForWriting());
    EXPECT_FALSE(inMemory.WriteValue("Network Settings", "IP Address", "198.18.0.7"));
    EXPECT_FALSE(inMemory.AppendProtocolSection("[MODBUS],Slave=1"));
}

TEST_F(ConfigFileTest, ProtocolRecordRoundTrip) {
    const ConfigFile file(File("protocol.bvc"));
    ASSERT_TRUE(file.PrepareForWriting());
    // A Device ID section is written first, since without one the file reads as no configuration.
    ASSERT_TRUE(WriteDeviceId(file, {"Line 4", "00:C0:4E:08:00:01", "VRX-8P (DB9)", "CSW 2.1"}));
    ASSERT_TRUE(file.WriteValue("Network Settings", "IP Address", "198.18.0.7"));
    // A protocol record holds groups as "[NAME]" followed by comma-separated items.
    const std::string record = "[MODBUS],Slave=1,Timeout=200[GENERAL],Name=Line 4,Mode=RTU";
    ASSERT_TRUE(file.AppendProtocolSection(record));
    ASSERT_TRUE(file.Commit());

    const std::string content = Content(file.Path());
    // On disk each group becomes a "***NAME***" heading under [Protocol Settings] with one item
    // per CRLF line, and the expected text has the GENERAL heading right after "Timeout=200" on
    // the same line.
    EXPECT_NE(content.find("[Protocol Settings]\r\n***MODBUS***\r\nSlave=1\r\nTimeout=200***GENERAL***\r\n"
                           "Name=Line 4\r\nMode=RTU\r\n"),
              std::string::npos)
        << content;

    const SettingsRecordSet read = ReadConfigFile(file);
    ASSERT_EQ(read.size(), 2u);
    // Record 0 holds only the network value; the Device ID section adds nothing to the records.
    EXPECT_EQ(read[0], R"(10,"198.18.0.7",)");
    EXPECT_EQ(read[1], record + ",") << "each line ends with a comma after reading";
    EXPECT_EQ(ProtocolGroupNames(read[1]), ProtocolGroupNames(record));
    // The first group's text ends before the next heading without a comma, while the last group
    // keeps the comma added when reading.
    EXPECT_EQ(ProtocolGroupText(read[1], "MODBUS"), "Slave=1,Timeout=200");
    EXPECT_EQ(ProtocolGroupText(read[1], "GENERAL"), "Name=Line 4,Mode=RTU,");
}

TEST_F(ConfigFileTest, SectionsReadAsRecords) {
    const std::filesystem::path path = File("device.bvc");
    ASSERT_TRUE(platform::WriteFileAtomically(
        path,
        "[Device ID]\r\nDevice Name=A\r\n"
        "[Network Settings]\r\nIP Address=198.18.0.7\r\nSubnet Mask=255.255.0.0\r\n"
        "[RFC1006 Settings]\r\nTCP Port Number=102\r\nLocal TSAP 03=PLC1\r\n"
        "[Port 03 Settings]\r\nClone Port=1\r\nMode=RS-232\r\nEnable=1\r\n"
        "[Port 12 Settings]\r\nBaud Rate=9600\r\n"
        "[Security Settings]\r\nEnable Telnet/ssh=1\r\n"
        "[Email Settings]\r\nEmail Sender=a=b@x\r\n"));
    const SettingsRecordSet read = ReadConfigFile(ConfigFile(path));
    // Five records come back in a fixed group order, not file order: Email Settings, last in the
    // file, is record 1.
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0], R"(10,"198.18.0.7",11,"255.255.0.0",)");
    // Only the first "=" separates the name: the value keeps its own.
    EXPECT_EQ(read[1], R"(23,"a=b@x",)");
    // The RFC1006 item for port 03 keeps its port as "_03" after its code.
    EXPECT_EQ(read[2], R"(80,"102",81_03,"PLC1",)");
    // Both port sections fold into one record, each item tagged with its port.
    EXPECT_EQ(read[3], R"(40_03,"1",41_03,"RS-232",4C_03,"1",42_12,"9600",)");
    EXPECT_EQ(read[4], R"(A0,"1",)");
    EXPECT_EQ(ReadValue(read[1], "23"), "a=b@x");
}

TEST_F(ConfigFileTest, AFileWithoutSettingsIsEmpty) {
    const std::filesystem::path path = File("id-only.bvc");
    ASSERT_TRUE(platform::WriteFileAtomically(
        path, "[Device ID]\r\nDevice Name=A\r\nMAC Address=00:C0:4E:08:00:01\r\n"));
    // A file with only the Device ID, or no file at all, gives no records.
    EXPECT_TRUE(ReadConfigFile(ConfigFile(path)).empty());
    EXPECT_TRUE(ReadConfigFile(ConfigFile(File("missing.bvc"))).empty());
}

TEST_F(ConfigFileTest, AFileIsWrittenWholeOrNotAtAll) {
    const std::filesystem::path path = File("whole.bvc");
    const std::string before =
        "[Device ID]\r\nDevice Name=Old\r\n[Network Settings]\r\nIP Address=1.2.3.4\r\n";
    ASSERT_TRUE(platform::WriteFileAtomically(path, before));
    {
        const ConfigFile file(path);
        ASSERT_TRUE(file.PrepareForWriting());
        ASSERT_TRUE(WriteDeviceId(file, {"Line 4", "00:C0:4E:08:00:01", "VRX-8P (DB9)", "CSW 2.1"}));
        // All writes go to a separate file until Commit; the target keeps its old content
        // meanwhile.
        EXPECT_EQ(Content(path), before) << "nothing reaches the file before the commit";
        // A value containing a line break is refused.
        EXPECT_FALSE(WriteDeviceId(file, {"Line\r\n4", "", "", ""}));
    }  // never committed
    EXPECT_EQ(Content(path), before);
    // Once the ConfigFile is destroyed without Commit, only the original file is left in the
    // folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1)
        << "the unfinished file is removed";

    const std::filesystem::path fresh = File("fresh.bvc");
    {
        const ConfigFile file(fresh);
        ASSERT_TRUE(file.PrepareForWriting());
    }
    // Preparing alone, without Commit, does not create a new file.
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(ConfigFileTest, AFileWithoutItsDeviceIdIsNoConfiguration) {
    struct Case {
        const char* text;
        std::size_t records;
    };
    // Each case pairs a file with its expected record count: the Device ID section must be
    // present, named exactly apart from letter case, and not empty; a valid one gives 5 records
    // with network settings and 2 with only a protocol section.
    const Case cases[] = {
        {"[Device ID]\r\nDevice Name=A\r\n[Network Settings]\r\nIP Address=198.18.0.7\r\n", 5},
        {"[Network Settings]\r\nIP Address=198.18.0.7\r\n", 0},
        {"[Device ID]\r\n[Network Settings]\r\nIP Address=198.18.0.7\r\n", 0},  // an empty section
        {"[Device IDs]\r\nDevice Name=A\r\n[Network Settings]\r\nIP Address=198.18.0.7\r\n", 0},
        {"[device id]\r\nDevice Name=A\r\n[Protocol Settings]\r\n***MODBUS***\r\nSlave=1\r\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::filesystem::path path = File("id.bvc");
        ASSERT_TRUE(platform::WriteFileAtomically(path, c.text));
        EXPECT_EQ(ReadConfigFile(ConfigFile(path)).size(), c.records);
    }
}

TEST_F(ConfigFileTest, SelectedKeysGoToTheirSectionsUnderTheirNames) {
    const ConfigFile file(File("keys.bvc"));
    ASSERT_TRUE(file.PrepareForWriting());
    // These records end without the trailing comma that reading adds, and lack some of the
    // selected keys.
    const SettingsRecordSet records = {R"(10,"198.18.0.7",11,"255.255.0.0")", R"(21,"host")",
                                       R"(80,"102",82_05,"198.18.0.9")", R"(41_03,"RS-485",4E_03,"4003")",
                                       R"(A0,"1")"};
    // Every key is accepted, including "A4", absent from the records, and the unknown "ZZ".
    for (const char* key : {"10", "21", "80", "82_05", "40_03", "41_03", "4E_03", "A0", "A4", "ZZ"}) {
        EXPECT_TRUE(WriteSelectedKey(file, key, records)) << key;
    }
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(file.ReadValue("Network Settings", "IP Address"), "198.18.0.7");
    EXPECT_EQ(file.ReadValue("Email Settings", "SMTP Sender Host Name"), "host");
    EXPECT_EQ(file.ReadValue("RFC1006 Settings", "TCP Port Number"), "102");
    EXPECT_EQ(file.ReadValue("RFC1006 Settings", "ConnectTo IP 05"), "198.18.0.9");
    EXPECT_EQ(file.ReadValue("Port 03 Settings", "Clone Port"), "1");
    EXPECT_EQ(file.ReadValue("Port 03 Settings", "Mode"), "RS-485");
    EXPECT_EQ(file.ReadValue("Port 03 Settings", "Port (Listen)"), "4003");
    EXPECT_EQ(file.ReadValue("Security Settings", "Enable Telnet/ssh"), "1");
    EXPECT_TRUE(
        platform::ProfileHasKey(file.Path(), "Security Settings", "Enable Monitoring Secure Data via Telnet"))
        << "a selected key missing from the record is written empty";

    // Preparing again and committing empties the file.
    ASSERT_TRUE(file.PrepareForWriting());
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Content(file.Path()), "");
    // PrepareForWriting fails when the target folder does not exist.
    EXPECT_FALSE(ConfigFile(File("no/such/folder/x.bvc")).PrepareForWriting());
}

// Two hundred lines of 216 characters each overflow the section capacity on purpose.
TEST_F(ConfigFileTest, LongSectionsAreCutAtWholeLines) {
    std::string text = "[Email Settings]\r\n";
    for (int i = 0; i < 200; ++i) {
        text += "Email Recipient=" + std::string(200, 'x') + "\r\n";
    }
    const std::filesystem::path path = File("long.bvc");
    ASSERT_TRUE(platform::WriteFileAtomically(path, text));
    const auto lines = ConfigFile(path).ReadSection("Email Settings");
    // Counts each line plus one separator, and one more for the end; the total must fit
    // kConfigSectionCapacity.
    std::size_t used = 1;
    for (const auto& line : lines) {
        used += line.size() + 1;
    }
    EXPECT_LE(used, kConfigSectionCapacity);
    // The section is neither dropped nor returned whole: only part of its lines come back.
    EXPECT_GT(lines.size(), 100u);
    EXPECT_LT(lines.size(), 200u);
}

}  // namespace
}  // namespace ks::config
