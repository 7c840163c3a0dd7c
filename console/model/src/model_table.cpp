/*
 * Holds the fixed model table and the lookups over it. The table ends with a "***" sentinel row
 * that the lookups scan up to. Several QN and VRX rows share a MAC prefix, and the QN row always
 * comes first, so a MAC lookup finds the QN row. ModelFromMac then renames it to VRX unless kind
 * is 1.
 */
#include "model/model_table.h"

#include <array>

namespace ks::model {

namespace {

constexpr std::array<ModelInfo, 32> kModels{{
    {"QN-4P (DB9)", "Brevant QN 4-Port (DB9)", "00:C0:4E:07", 4, 196, 201},
    {"QN-1P (5V)", "Brevant QN 1-Port (5VDC)", "00:C0:4E:15", 1, 195, 200},
    {"QN-1P (5-30V)", "Brevant QN 1-Port (5-30VDC)", "00:C0:4E:21", 1, 195, 199},
    {"QN-1P (5-30V EM)", "Brevant QN 1-Port (5-30VDC Embedded)", "00:C0:4E:22", 1, 195, 199},
    {"QN-2P (1E)", "Brevant QN 2-Port (1E)", "00:C0:4E:28", 2, 270, 272},
    {"QN-2P (2E)", "Brevant QN 2-Port (2E)", "00:C0:4E:29", 2, 271, 273},
    {"QN-2P (DB9/1E)", "Brevant QN 2-Port (DB9 / 1E)", "00:C0:4E:2A", 2, 290, 289},
    {"QN-2P (DB9/2E)", "Brevant QN 2-Port (DB9 / 2E)", "00:C0:4E:2B", 2, 288, 287},
    {"VRX-1P (5V)", "Brevant VRX 1-Port (5VDC)", "00:C0:4E:15", 1, 195, 200},
    {"VRX-1P (5-30V)", "Brevant VRX 1-Port (5-30VDC)", "00:C0:4E:21", 1, 195, 199},
    {"VRX-1P (5-30V EM)", "Brevant VRX 1-Port (5-30VDC Embedded)", "00:C0:4E:22", 1, 195, 199},
    {"VRX-4P (DB9)", "Brevant VRX 4-Port (DB9)", "00:C0:4E:07", 4, 196, 201},
    {"VRX-4P (RJ45)", "Brevant VRX 4-Port (RJ45)", "00:C0:4E:09", 4, 205, 206},
    {"VRX-8P (DB9)", "Brevant VRX 8-Port (DB9)", "00:C0:4E:08", 8, 197, 202},
    {"VRX-8P (RJ45)", "Brevant VRX 8-Port (RJ45)", "00:C0:4E:0A", 8, 207, 208},
    {"VRX-16P (2E)", "Brevant VRX 16-Port (2E/RM)", "00:C0:4E:0B", 16, 209, 210},
    {"VRX-32P", "Brevant VRX 32-Port (RM)", "00:C0:4E:12", 32, 204, 194},
    {"VRX-16P (1E)", "Brevant VRX 16-Port (1E/RM)", "00:C0:4E:14", 16, 198, 203},
    {"TLM-8P (DB9)", "Brevant TLM 8-Port (DB9)", "00:C0:4E:17", 8, 197, 217},
    {"TLM-16P (RJ45)", "Brevant TLM 16-Port (RJ45/RM)", "00:C0:4E:19", 16, 212, 213},
    {"JX-8P (DB9)", "Brevant Junction 8-Port (DB9)", "00:C0:4E:1C", 8, 197, 216},
    {"JX-16P (DB9)", "Brevant Junction 16-Port (DB9)", "00:C0:4E:1D", 16, 214, 215},
    {"ZEF-1P", "Brevant ZEF 1-Port", "00:C0:4E:20", 1, 218, 219},
    {"BV900-1P/EM", "Brevant 900, 1-Port (5-30VDC / Embedded)", "00:C0:4E:24", 1, 195, 199},
    {"BV900-4P", "Brevant 900, 4-Port (DB9)", "00:C0:4E:23", 4, 196, 201},
    {"BVN-1P", "Brevant N  1-Port", "00:C0:4E:25", 1, 261, 262},
    {"BV900-1P", "Brevant 900, 1-Port (5-30VDC)", "00:C0:4E:26", 1, 195, 199},
    {"VRX-2P (1E)", "Brevant VRX 2-Port (1E)", "00:C0:4E:28", 2, 270, 272},
    {"VRX-2P (2E)", "Brevant VRX 2-Port (2E)", "00:C0:4E:29", 2, 271, 273},
    {"VRX-2P (DB9/1E)", "Brevant VRX 2-Port (DB9 / 1E)", "00:C0:4E:2A", 2, 290, 289},
    {"VRX-2P (DB9/2E)", "Brevant VRX 2-Port (DB9 / 2E)", "00:C0:4E:2B", 2, 288, 287},
    {"***", "***", "***", 0, 0, 0},
}};

constexpr std::string_view kEndRow = "***";

// The rows before the "***" row.
std::span<const ModelInfo> Rows() {
    std::size_t n = 0;
    while (kModels[n].shortName != kEndRow) {
        ++n;
    }
    return std::span<const ModelInfo>(kModels.data(), n);
}

}  // namespace

std::span<const ModelInfo> ModelTable() {
    // Returns all 32 rows, the sentinel included, unlike the lookups below.
    return kModels;
}

const ModelInfo* FindModel(std::string_view shortName) {
    for (const auto& row : Rows()) {
        // Returns the first matching row.
        if (row.shortName == shortName) {
            return &row;
        }
    }
    return nullptr;
}

const ModelInfo* FindModelByPrefix(std::string_view prefix) {
    for (const auto& row : Rows()) {
        if (row.macPrefix == prefix) {
            return &row;
        }
    }
    return nullptr;
}

std::string ModelFromMac(std::string_view mac, int kind) {
    // Compares the first 11 characters, the "xx:xx:xx:xx" prefix. For example, "00:C0:4E:15:12:34"
    // finds "QN-1P (5V)", which kind 0 turns into "VRX-1P (5V)". A shorter MAC matches nothing and
    // gives kUnknownModel.
    const ModelInfo* row = FindModelByPrefix(mac.substr(0, 11));
    std::string model(row ? row->shortName : kUnknownModel);
    if (model.starts_with("QN") && kind != 1) {
        // Every "QN-" is replaced; the search restarts at at+4 to skip the "VRX-" just inserted.
        for (std::size_t at = model.find("QN-"); at != std::string::npos; at = model.find("QN-", at + 4)) {
            model.replace(at, 3, "VRX-");
        }
    }
    return model;
}

int32_t PortCountOfModel(std::string_view shortName) {
    const ModelInfo* row = FindModel(shortName);
    // An unknown name counts as 32 ports.
    return row ? row->ports : 32;
}

}  // namespace ks::model
