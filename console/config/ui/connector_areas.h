// The connector areas of the model pictures: per picture, rectangles in the picture's own pixels (bounds
// inclusive) with the help context number that explains what is there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ks::config::ui {

// The size the window shows the pictures at, in which the areas are given.
inline constexpr int kPictureWidth = 220;
inline constexpr int kPictureHeight = 110;

struct ConnectorArea {
    int left;
    int top;
    int right;
    int bottom;
    int helpContext;
};

// The areas of a picture by its bitmap number (the model table's window picture); empty for an unknown one.
std::span<const ConnectorArea> ConnectorAreasOf(int32_t picture);

// The help context of the area under (x, y) in picture pixels; none outside every area.
std::optional<int> HitConnector(int32_t picture, int x, int y);

}  // namespace ks::config::ui
