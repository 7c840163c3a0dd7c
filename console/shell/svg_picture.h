// The console's own drawings: toolbar icons, the splash, the program icon and the model pictures, kept as
// SVG in the resources and painted with Qt's SVG renderer.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <string_view>

class QPainter;

namespace ks::shell {

// Paints the SVG resource `path` into `target` (scaled from its viewBox). False when it cannot be read.
bool PaintSvg(QPainter& painter, const QString& path, const QRectF& target);
QPixmap SvgPixmap(const QString& path, QSize size);
// A toolbar icon with its normal and (grey) disabled image.
QIcon ToolbarIcon(const QString& name);
QIcon ProgramIcon();
// The picture of a model, drawn from its port count and connector kind; the default picture for a short name
// that no model has ("NONE", "WELCOME").
QPixmap ModelPicture(std::string_view shortName, QSize size = QSize(220, 110));

// The folder tree's small image: closed, and open (the icon's On state, which the views draw for an expanded
// item).
QIcon FolderIcon();
inline constexpr QSize kDeviceImageSize{32, 16};
// The device list's small image: the model family's drawing (rack or desktop) with a lamp in `lamp`.
QPixmap DeviceImage(std::string_view shortName, const QColor& lamp);

}  // namespace ks::shell
