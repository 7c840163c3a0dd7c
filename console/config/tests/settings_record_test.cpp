// Records: splitting, reading one value, the value lists, the records the pages build and the protocol
// record's forms.
#include "config/settings_record.h"

#include <gtest/gtest.h>

#include "config/page_records.h"
#include "config/protocol_record.h"
#include "config/value_lists.h"

namespace ks::config {

// Google Test finds this overload by argument-dependent lookup, so a failing comparison of item
// vectors prints each item as key=value instead of raw bytes.
void PrintTo(const RecordItem& item, std::ostream* out) {
    *out << item.key << "=" << item.value;
}

namespace {

using Items = std::vector<RecordItem>;

// Each case pairs a raw record with the items SplitRecord must return, in order. An empty value
// (`21,""`) is kept as an item, and a comma not preceded by a quote (`"a,b"`) stays inside the
// value.
TEST(SplitRecord, Cases) {
    struct Case {
        const char* record;
        Items items;
    };
    // The last two cases show that a lone quote yields no item, while `",` alone counts as one
    // terminated item with an empty key and an empty value.
    const Case cases[] = {
        {R"(10,"192.168.1.20",11,"255.255.255.0")", {{"10", "192.168.1.20"}, {"11", "255.255.255.0"}}},
        {R"(41_01,"RS-232",41_02,"RS-485")", {{"41_01", "RS-232"}, {"41_02", "RS-485"}}},
        // A record read from a file ends with `",`.
        {R"(41_03,"RS-232",)", {{"41_03", "RS-232"}}},
        {R"(21,"",22,"a,b")", {{"21", ""}, {"22", "a,b"}}},
        // The last item lacks its closing quote: it is not an item.
        {R"(10,"1.2.3.4",11,"255.0.0.0)", {{"10", "1.2.3.4"}}},
        // The last item's opening quote must stand at position 3 or 6.
        {R"(10,"1.2.3.4",1,"x")", {{"10", "1.2.3.4"}}},
        {"", {}},
        {R"(")", {}},
        {R"(",)", {{"", ""}}},
    };
    // The record is streamed after the check so a failure names the case that broke.
    for (const Case& c : cases) {
        EXPECT_EQ(SplitRecord(c.record), c.items) << c.record;
    }
}

// Trace: `22,"a"` ends at the first `",`. The leftover `b` then becomes a key with an empty value,
// and splitting picks up again at `23`.
TEST(SplitRecord, CutsAValueAtQuoteComma) {
    // `",` cannot be represented inside a value: the item ends there.
    EXPECT_EQ(SplitRecord(R"(22,"a",b",23,"c")"), (Items{{"22", "a"}, {"b", ""}, {"23", "c"}}));
}

// ReadValue returns the value of the item whose key matches exactly, or an empty string when there
// is none.
TEST(ReadValue, Cases) {
    const std::string network = R"(10,"192.168.1.11",11,"255.255.255.0",12,"192.168.1.1",13,"60",14,"10")";
    struct Case {
        std::string record;
        const char* key;
        const char* value;
    };
    // The key "41_0" is only a prefix of the keys "41_01" and "41_02", so it finds nothing. Keys
    // "15" (absent) and any key in an empty record do the same.
    const Case cases[] = {
        // The address ends in ".11": the key 11 is still found as the subnet mask.
        {network, "11", "255.255.255.0"},
        {network, "10", "192.168.1.11"},
        {network, "14", "10"},
        {network, "15", ""},
        {R"(41_01,"RS-232",41_02,"RS-485",)", "41_02", "RS-485"},
        {R"(41_01,"RS-232",41_02,"RS-485",)", "41_0", ""},
        {R"(10,"",11,"x")", "10", ""},
        // A missing closing quote: the value runs to the end.
        {R"(10,"1.2.3.4",11,"255.0)", "11", "255.0"},
        // A value holding what looks like another item does not hide the real one.
        {R"(81_01,"a,82_01,b",82_01,"1.2.3.4")", "82_01", "1.2.3.4"},
        {"", "10", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadValue(c.record, c.key), c.value) << c.record << " / " << c.key;
    }
}

// SelectListEntry returns the index of the first entry in the key's list that begins with the
// value, ignoring case, or -1. For 42_01, "1" selects index 2, not the 115200 at index 9, because
// an earlier entry already begins with "1". "Toggle" matches in the 76_01 list but not in the
// 47_01 list, so each key has its own list.
TEST(ValueLists, SelectTheFirstEntryBeginningWithTheValueWithoutCase) {
    struct Case {
        const char* key;
        const char* value;
        int index;
    };
    const Case cases[] = {
        {"48_01", "1-BYTE", 1},   {"48_01", "2-BYTES", 2}, {"48_01", "disabled", 0}, {"41_02", "RS-485", 2},
        {"41_02", "rs-485_4", 4}, {"42_01", "115200", 9},  {"42_01", "1", 2},        {"46_01", "xon/xoff", 2},
        {"76_01", "Toggle", 3},   {"47_01", "Toggle", -1}, {"43_01", "", -1},        {"49_01", "00", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectListEntry(ValueListOf(c.key), c.value), c.index) << c.key << " " << c.value;
    }
    // The mode list depends on the port count: two ports offer five modes with "RS-485_2-wire" at
    // index 2, four ports offer three.
    EXPECT_EQ(ModeListForPortCount(2).size(), 5u);
    EXPECT_EQ(ModeListForPortCount(2)[2], "RS-485_2-wire");
    EXPECT_EQ(ModeListForPortCount(4).size(), 3u);
}

// Keys 10 to 14 are always written in order. Key 15 is appended only when the bootloader timeout
// is not empty.
TEST(PageRecords, Network) {
    NetworkValues values{"192.168.1.20", "255.255.255.0", "192.168.1.1", "60", "10", ""};
    EXPECT_EQ(BuildNetworkRecord(values),
              R"(10,"192.168.1.20",11,"255.255.255.0",12,"192.168.1.1",13,"60",14,"10")");
    values.bootloaderTimeout = "5";
    EXPECT_EQ(BuildNetworkRecord(values),
              R"(10,"192.168.1.20",11,"255.255.255.0",12,"192.168.1.1",13,"60",14,"10",15,"5")");
}

// Each message flag goes to key 0x24 plus its index, written in hex (index 6 gives 2A, index 14
// gives 32). All fifteen flags are written as "1" or "0".
TEST(PageRecords, Email) {
    EmailValues values{"10.0.0.5", "host", "to@x", "from@x", {}};
    values.messages[0] = true;   // 24
    values.messages[6] = true;   // 2A
    values.messages[14] = true;  // 32
    EXPECT_EQ(BuildEmailRecord(values),
              R"(20,"10.0.0.5",21,"host",22,"to@x",23,"from@x",24,"1",25,"0",26,"0",27,"0",28,"0",29,"0",)"
              R"(2A,"1",2B,"0",2C,"0",2D,"0",2E,"0",2F,"0",30,"0",31,"0",32,"1")");
}

// After key 80, each connection adds keys 81 to 84 with its two-digit number as suffix. With no
// connections only key 80 remains.
TEST(PageRecords, Rfc1006OnePerConnectionWithoutTrailingComma) {
    Rfc1006Values values{"102", {{"T1", "1.2.3.4", "102", "U1"}, {"T2", "5.6.7.8", "103", "U2"}}};
    EXPECT_EQ(BuildRfc1006Record(values), R"(80,"102",81_01,"T1",82_01,"1.2.3.4",83_01,"102",84_01,"U1",)"
                                          R"(81_02,"T2",82_02,"5.6.7.8",83_02,"103",84_02,"U2")");
    EXPECT_EQ(BuildRfc1006Record({"102", {}}), R"(80,"102")");
}

// ClonePortValues(items, 2) copies port 2's values onto every other port except keys 4E and 6D.
// Trace: port 1 becomes RS-422 at 19200 but keeps 4001 and 5001. PortOfKey reads the number after
// the underscore, and a key without a suffix yields 0.
TEST(PageRecords, PortKeepsTheDeviceOrderAndClonesAllButListenPorts) {
    Items items = SplitRecord(R"(41_01,"RS-232",4E_01,"4001",6D_01,"5001",42_01,"9600",)"
                              R"(41_02,"RS-422",4E_02,"4002",6D_02,"5002",42_02,"19200")");
    EXPECT_EQ(BuildPortRecord(items), R"(41_01,"RS-232",4E_01,"4001",6D_01,"5001",42_01,"9600",)"
                                      R"(41_02,"RS-422",4E_02,"4002",6D_02,"5002",42_02,"19200")");
    ClonePortValues(items, 2);
    EXPECT_EQ(BuildPortRecord(items), R"(41_01,"RS-422",4E_01,"4001",6D_01,"5001",42_01,"19200",)"
                                      R"(41_02,"RS-422",4E_02,"4002",6D_02,"5002",42_02,"19200")");
    EXPECT_EQ(PortOfKey("41_03"), 3);
    EXPECT_EQ(PortOfKey("41"), 0);
}

// Flags for keys the device did not send are dropped from the built record. In the second record,
// setting secureConfig and monitoring turns A0 to "0" and A3 to "1". A record lacking A2 and A3
// reports no secure modes even though A4 gives monitoring.
TEST(PageRecords, SecurityHoldsTheOptionalKeysOnlyWhenTheDeviceOffersThem) {
    SecurityValues values = SecurityOptionsOf(R"(A0,"1",A1,"0")");
    values.telnet = true;
    values.secureData = true;  // not offered: left out
    EXPECT_EQ(BuildSecurityRecord(values), R"(A0,"1",A1,"0")");
    values = SecurityOptionsOf(R"(A0,"1",A1,"0",A2,"0",A3,"0",A4,"1")");
    values.secureConfig = true;
    values.monitoring = true;
    EXPECT_EQ(BuildSecurityRecord(values), R"(A0,"0",A1,"0",A2,"0",A3,"1",A4,"1")");
    values = SecurityOptionsOf(R"(A0,"1",A1,"0",A4,"1")");
    EXPECT_FALSE(values.hasSecureModes);
    EXPECT_TRUE(values.hasMonitoring);
}

TEST(ProtocolRecord, FromRepliesAndBack) {
    const std::string first = ProtocolSectionFromReply("[MODBUS]Slave=1,  Timeout=200, Mode=RTU");
    EXPECT_EQ(first, "[MODBUS],Slave=1,Timeout=200,Mode=RTU");
    const std::string record = first + ProtocolSectionFromReply("[GENERAL]Name=Line 4");
    EXPECT_EQ(ProtocolGroupNames(record), (std::vector<std::string>{"MODBUS", "GENERAL"}));
    EXPECT_EQ(ProtocolGroupText(record, "MODBUS"), "Slave=1,Timeout=200,Mode=RTU");
    EXPECT_EQ(ProtocolGroupText(record, "GENERAL"), "Name=Line 4");
    EXPECT_EQ(ProtocolGroupText(record, "SERIAL"), "");
    EXPECT_EQ(ProtocolRecordOfGroups(record, {"GENERAL", "SERIAL"}), "[GENERAL],Name=Line 4");
}

// In page text, each group starts on a new line with its bracketed name, followed by one entry per
// line, with a blank line between groups. Converting back restores the comma-joined record
// exactly.
TEST(ProtocolRecord, PageTextRoundTrip) {
    const std::string record = "[MODBUS],Slave=1,Mode=RTU,[GENERAL],Name=x";
    const std::string text = ProtocolPageText(record);
    EXPECT_EQ(text, "\r\n[MODBUS]\r\nSlave=1\r\nMode=RTU\r\n\r\n[GENERAL]\r\nName=x");
    EXPECT_EQ(ProtocolRecordFromPageText(text), record);
}

// File text marks groups as ***NAME*** instead of [NAME]. ProtocolWireForm keeps a trailing comma
// as given. Reading file lines turns an embedded ***X*** into [X] within the same line, and ends
// every line with a comma.
TEST(ProtocolRecord, FileFormsAndWireForm) {
    EXPECT_EQ(ProtocolFileText("[MODBUS],a=1,b=2"), "***MODBUS***\r\na=1\r\nb=2");
    EXPECT_EQ(ProtocolWireForm("***MODBUS***,a=1,b=2,"), "[MODBUS],a=1,b=2,");
    EXPECT_EQ(ProtocolRecordFromFileLines({"***MODBUS***", "a=1", "b=2***X***", "c=3"}),
              "[MODBUS],a=1,b=2[X],c=3,");
}

}  // namespace
}  // namespace ks::config
