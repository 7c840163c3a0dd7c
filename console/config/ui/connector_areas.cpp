#include "connector_areas.h"

#include "help_contexts.h"

namespace ks::config::ui {
namespace {

struct PictureAreas {
    int32_t picture;
    std::span<const ConnectorArea> areas;
};

// Serial connectors as the pictures lay them out (one row, two above eight ports), then the status light.
// VRX-32P (32 ports, rack)
constexpr ConnectorArea kPicture194[] = {
    {18, 41, 28, 52, kHelpSerialConnector},   {29, 41, 40, 52, kHelpSerialConnector},
    {41, 41, 51, 52, kHelpSerialConnector},   {52, 41, 63, 52, kHelpSerialConnector},
    {64, 41, 74, 52, kHelpSerialConnector},   {75, 41, 86, 52, kHelpSerialConnector},
    {87, 41, 97, 52, kHelpSerialConnector},   {99, 41, 109, 52, kHelpSerialConnector},
    {110, 41, 120, 52, kHelpSerialConnector}, {122, 41, 132, 52, kHelpSerialConnector},
    {133, 41, 144, 52, kHelpSerialConnector}, {145, 41, 155, 52, kHelpSerialConnector},
    {156, 41, 167, 52, kHelpSerialConnector}, {168, 41, 178, 52, kHelpSerialConnector},
    {179, 41, 190, 52, kHelpSerialConnector}, {191, 41, 201, 52, kHelpSerialConnector},
    {18, 53, 28, 63, kHelpSerialConnector},   {29, 53, 40, 63, kHelpSerialConnector},
    {41, 53, 51, 63, kHelpSerialConnector},   {52, 53, 63, 63, kHelpSerialConnector},
    {64, 53, 74, 63, kHelpSerialConnector},   {75, 53, 86, 63, kHelpSerialConnector},
    {87, 53, 97, 63, kHelpSerialConnector},   {99, 53, 109, 63, kHelpSerialConnector},
    {110, 53, 120, 63, kHelpSerialConnector}, {122, 53, 132, 63, kHelpSerialConnector},
    {133, 53, 144, 63, kHelpSerialConnector}, {145, 53, 155, 63, kHelpSerialConnector},
    {156, 53, 167, 63, kHelpSerialConnector}, {168, 53, 178, 63, kHelpSerialConnector},
    {179, 53, 190, 63, kHelpSerialConnector}, {191, 53, 201, 63, kHelpSerialConnector},
    {194, 34, 202, 42, kHelpStatusLights},
};

// QN-1P (5-30V) (1 port, desktop)
constexpr ConnectorArea kPicture199[] = {
    {85, 41, 134, 91, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// QN-1P (5V) (1 port, desktop)
constexpr ConnectorArea kPicture200[] = {
    {85, 41, 134, 91, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// QN-4P (DB9) (4 ports, desktop)
constexpr ConnectorArea kPicture201[] = {
    {19, 41, 61, 83, kHelpSerialConnector},   {66, 41, 107, 83, kHelpSerialConnector},
    {112, 41, 153, 83, kHelpSerialConnector}, {158, 41, 200, 83, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// VRX-8P (DB9) (8 ports, desktop)
constexpr ConnectorArea kPicture202[] = {
    {18, 41, 39, 62, kHelpSerialConnector},   {41, 41, 62, 62, kHelpSerialConnector},
    {64, 41, 85, 62, kHelpSerialConnector},   {88, 41, 108, 62, kHelpSerialConnector},
    {111, 41, 131, 62, kHelpSerialConnector}, {134, 41, 155, 62, kHelpSerialConnector},
    {157, 41, 178, 62, kHelpSerialConnector}, {180, 41, 201, 62, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// VRX-16P (1E) (16 ports, rack)
constexpr ConnectorArea kPicture203[] = {
    {18, 41, 39, 62, kHelpSerialConnector},   {41, 41, 62, 62, kHelpSerialConnector},
    {64, 41, 85, 62, kHelpSerialConnector},   {88, 41, 108, 62, kHelpSerialConnector},
    {111, 41, 131, 62, kHelpSerialConnector}, {134, 41, 155, 62, kHelpSerialConnector},
    {157, 41, 178, 62, kHelpSerialConnector}, {180, 41, 201, 62, kHelpSerialConnector},
    {18, 64, 39, 85, kHelpSerialConnector},   {41, 64, 62, 85, kHelpSerialConnector},
    {64, 64, 85, 85, kHelpSerialConnector},   {88, 64, 108, 85, kHelpSerialConnector},
    {111, 64, 131, 85, kHelpSerialConnector}, {134, 64, 155, 85, kHelpSerialConnector},
    {157, 64, 178, 85, kHelpSerialConnector}, {180, 64, 201, 85, kHelpSerialConnector},
    {194, 34, 202, 42, kHelpStatusLights},
};

// VRX-4P (RJ45) (4 ports, desktop)
constexpr ConnectorArea kPicture206[] = {
    {19, 41, 61, 83, kHelpSerialConnector},   {66, 41, 107, 83, kHelpSerialConnector},
    {112, 41, 153, 83, kHelpSerialConnector}, {158, 41, 200, 83, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// VRX-8P (RJ45) (8 ports, desktop)
constexpr ConnectorArea kPicture208[] = {
    {18, 41, 39, 62, kHelpSerialConnector},   {41, 41, 62, 62, kHelpSerialConnector},
    {64, 41, 85, 62, kHelpSerialConnector},   {88, 41, 108, 62, kHelpSerialConnector},
    {111, 41, 131, 62, kHelpSerialConnector}, {134, 41, 155, 62, kHelpSerialConnector},
    {157, 41, 178, 62, kHelpSerialConnector}, {180, 41, 201, 62, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// VRX-16P (2E) (16 ports, rack)
constexpr ConnectorArea kPicture210[] = {
    {18, 41, 39, 62, kHelpSerialConnector},   {41, 41, 62, 62, kHelpSerialConnector},
    {64, 41, 85, 62, kHelpSerialConnector},   {88, 41, 108, 62, kHelpSerialConnector},
    {111, 41, 131, 62, kHelpSerialConnector}, {134, 41, 155, 62, kHelpSerialConnector},
    {157, 41, 178, 62, kHelpSerialConnector}, {180, 41, 201, 62, kHelpSerialConnector},
    {18, 64, 39, 85, kHelpSerialConnector},   {41, 64, 62, 85, kHelpSerialConnector},
    {64, 64, 85, 85, kHelpSerialConnector},   {88, 64, 108, 85, kHelpSerialConnector},
    {111, 64, 131, 85, kHelpSerialConnector}, {134, 64, 155, 85, kHelpSerialConnector},
    {157, 64, 178, 85, kHelpSerialConnector}, {180, 64, 201, 85, kHelpSerialConnector},
    {194, 34, 202, 42, kHelpStatusLights},
};

// TLM-16P (RJ45) (16 ports, rack)
constexpr ConnectorArea kPicture213[] = {
    {18, 41, 39, 62, kHelpSerialConnector},   {41, 41, 62, 62, kHelpSerialConnector},
    {64, 41, 85, 62, kHelpSerialConnector},   {88, 41, 108, 62, kHelpSerialConnector},
    {111, 41, 131, 62, kHelpSerialConnector}, {134, 41, 155, 62, kHelpSerialConnector},
    {157, 41, 178, 62, kHelpSerialConnector}, {180, 41, 201, 62, kHelpSerialConnector},
    {18, 64, 39, 85, kHelpSerialConnector},   {41, 64, 62, 85, kHelpSerialConnector},
    {64, 64, 85, 85, kHelpSerialConnector},   {88, 64, 108, 85, kHelpSerialConnector},
    {111, 64, 131, 85, kHelpSerialConnector}, {134, 64, 155, 85, kHelpSerialConnector},
    {157, 64, 178, 85, kHelpSerialConnector}, {180, 64, 201, 85, kHelpSerialConnector},
    {194, 34, 202, 42, kHelpStatusLights},
};

// JX-16P (DB9) (16 ports, desktop)
constexpr ConnectorArea kPicture215[] = {
    {18, 41, 39, 62, kHelpSerialConnector},   {41, 41, 62, 62, kHelpSerialConnector},
    {64, 41, 85, 62, kHelpSerialConnector},   {88, 41, 108, 62, kHelpSerialConnector},
    {111, 41, 131, 62, kHelpSerialConnector}, {134, 41, 155, 62, kHelpSerialConnector},
    {157, 41, 178, 62, kHelpSerialConnector}, {180, 41, 201, 62, kHelpSerialConnector},
    {18, 64, 39, 85, kHelpSerialConnector},   {41, 64, 62, 85, kHelpSerialConnector},
    {64, 64, 85, 85, kHelpSerialConnector},   {88, 64, 108, 85, kHelpSerialConnector},
    {111, 64, 131, 85, kHelpSerialConnector}, {134, 64, 155, 85, kHelpSerialConnector},
    {157, 64, 178, 85, kHelpSerialConnector}, {180, 64, 201, 85, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// JX-8P (DB9) (8 ports, desktop)
constexpr ConnectorArea kPicture216[] = {
    {18, 41, 39, 62, kHelpSerialConnector},   {41, 41, 62, 62, kHelpSerialConnector},
    {64, 41, 85, 62, kHelpSerialConnector},   {88, 41, 108, 62, kHelpSerialConnector},
    {111, 41, 131, 62, kHelpSerialConnector}, {134, 41, 155, 62, kHelpSerialConnector},
    {157, 41, 178, 62, kHelpSerialConnector}, {180, 41, 201, 62, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// TLM-8P (DB9) (8 ports, desktop)
constexpr ConnectorArea kPicture217[] = {
    {18, 41, 39, 62, kHelpSerialConnector},   {41, 41, 62, 62, kHelpSerialConnector},
    {64, 41, 85, 62, kHelpSerialConnector},   {88, 41, 108, 62, kHelpSerialConnector},
    {111, 41, 131, 62, kHelpSerialConnector}, {134, 41, 155, 62, kHelpSerialConnector},
    {157, 41, 178, 62, kHelpSerialConnector}, {180, 41, 201, 62, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// ZEF-1P (1 port, desktop)
constexpr ConnectorArea kPicture219[] = {
    {85, 41, 134, 91, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// BVN-1P (1 port, desktop)
constexpr ConnectorArea kPicture262[] = {
    {85, 41, 134, 91, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// QN-2P (1E) (2 ports, desktop)
constexpr ConnectorArea kPicture272[] = {
    {39, 41, 88, 91, kHelpSerialConnector},
    {131, 41, 180, 91, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// QN-2P (2E) (2 ports, desktop)
constexpr ConnectorArea kPicture273[] = {
    {39, 41, 88, 91, kHelpSerialConnector},
    {131, 41, 180, 91, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// QN-2P (DB9/2E) (2 ports, desktop)
constexpr ConnectorArea kPicture287[] = {
    {39, 41, 88, 91, kHelpSerialConnector},
    {131, 41, 180, 91, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

// QN-2P (DB9/1E) (2 ports, desktop)
constexpr ConnectorArea kPicture289[] = {
    {39, 41, 88, 91, kHelpSerialConnector},
    {131, 41, 180, 91, kHelpSerialConnector},
    {192, 40, 200, 48, kHelpStatusLights},
};

constexpr PictureAreas kPictures[] = {
    {194, kPicture194}, {199, kPicture199}, {200, kPicture200}, {201, kPicture201}, {202, kPicture202},
    {203, kPicture203}, {206, kPicture206}, {208, kPicture208}, {210, kPicture210}, {213, kPicture213},
    {215, kPicture215}, {216, kPicture216}, {217, kPicture217}, {219, kPicture219}, {262, kPicture262},
    {272, kPicture272}, {273, kPicture273}, {287, kPicture287}, {289, kPicture289},
};

}  // namespace

std::span<const ConnectorArea> ConnectorAreasOf(int32_t picture) {
    for (const PictureAreas& entry : kPictures) {
        if (entry.picture == picture) {
            return entry.areas;
        }
    }
    return {};
}

std::optional<int> HitConnector(int32_t picture, int x, int y) {
    for (const ConnectorArea& area : ConnectorAreasOf(picture)) {
        if (x >= area.left && x <= area.right && y >= area.top && y <= area.bottom) {
            return area.helpContext;
        }
    }
    return std::nullopt;
}

}  // namespace ks::config::ui
