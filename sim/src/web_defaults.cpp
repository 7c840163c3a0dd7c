#include "web_defaults.h"

#include <array>
#include <utility>

namespace ks::sim {

namespace {

// Port counts by MAC byte 3 (the model row); rows not listed have 4 ports.
constexpr std::array<std::pair<int, int>, 22> kPortCounts{{
    {0x07, 4}, {0x08, 8},  {0x09, 4}, {0x0A, 8},  {0x0B, 16}, {0x12, 32}, {0x14, 16}, {0x15, 1},
    {0x17, 8}, {0x19, 16}, {0x1C, 8}, {0x1D, 16}, {0x20, 1},  {0x21, 1},  {0x22, 1},  {0x23, 4},
    {0x24, 1}, {0x25, 1},  {0x26, 1}, {0x28, 2},  {0x29, 2},  {0x2A, 2},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 46> kSingleValues{{
    {"13", "60"},      {"14", "10"},      {"15", "5"},       {"20", "0.0.0.0"},  {"21", "device"},
    {"22", ""},        {"23", ""},        {"80", "102"},     {"41", "RS-232"},   {"42", "9600"},
    {"43", "NONE"},    {"44", "8"},       {"45", "1"},       {"46", "NONE"},     {"47", "OFF"},
    {"76", "OFF"},     {"77", "0"},       {"78", "0"},       {"48", "DISABLED"}, {"49", "00"},
    {"4A", "00"},      {"4B", "0"},       {"4C", "1"},       {"4D", "1"},        {"4F", "0.0.0.0"},
    {"50", "0"},       {"91", "0"},       {"51", "1"},       {"58", "0"},        {"5D", "0.0.0.0"},
    {"5F", "0.0.0.0"}, {"61", "0.0.0.0"}, {"63", "0.0.0.0"}, {"65", "0.0.0.0"},  {"67", "0.0.0.0"},
    {"69", "0.0.0.0"}, {"6B", "0.0.0.0"}, {"6E", "0.0.0.0"}, {"70", "0.0.0.0"},  {"82", "0.0.0.0"},
    {"83", "102"},     {"84", ""},        {"A0", "1"},       {"A1", "0"},        {"A2", "0"},
    {"A3", "0"},
}};

}  // namespace

int DefaultWebPortCount(int modelRow) {
    for (const auto& [row, ports] : kPortCounts) {
        if (row == modelRow)
            return ports;
    }
    return 4;
}

std::string DefaultWebSetting(std::string_view code, int port) {
    // The listen ports differ per port, so that cloning a port shows which keys stay per port.
    if (code == "4E")
        return std::to_string(10000 + port);
    if (code == "6D")
        return std::to_string(20000 + port);
    if (code == "81")
        return "TSAP" + std::to_string(port);
    for (const auto& [key, value] : kSingleValues) {
        if (key == code)
            return std::string(value);
    }
    // Flags, counters, UDP target and source ports and status counts start at 0.
    return "0";
}

}  // namespace ks::sim
