/*
 * Renders the console's SVG resources into pixmaps and icons. PaintSvg is the base of every other
 * function here: it draws a file into a rectangle and does nothing when the file cannot be loaded.
 * Pixmaps start transparent, so a missing drawing leaves an empty picture rather than an error.
 * ModelPicture and DeviceImage look the model up in the model table to choose a rack or desktop
 * body. ModelPicture also adds rows of port drawings and the model's short name.
 */
#include "svg_picture.h"

#include <QPainter>
#include <QSvgRenderer>

#include "model/model_table.h"

namespace ks::shell {

bool PaintSvg(QPainter& p, const QString& path, const QRectF& target) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return false;
    }
    renderer.render(&p, target);
    return true;
}

QPixmap SvgPixmap(const QString& path, QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    PaintSvg(p, path, QRectF(QPointF(0, 0), size));
    return pixmap;
}

QIcon ToolbarIcon(const QString& name) {
    const QPixmap normal = SvgPixmap(":/res/toolbar/" + name + ".svg", QSize(32, 32));
    QImage grey = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            // The disabled look is lightened grey at half opacity. An opaque black pixel becomes
            // grey 128 with alpha 127, and white stays at 255.
            const int g = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(g, g, g, qAlpha(line[x]) / 2);
        }
    }
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(grey), QIcon::Disabled);
    return icon;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 64}) {
        icon.addPixmap(SvgPixmap(":/res/ksplus.svg", QSize(size, size)));
    }
    return icon;
}

namespace {

// Rack-mounted models carry "RM" in their long name.
bool IsRackModel(const model::ModelInfo& info) {
    return info.longName.find("RM") != std::string_view::npos;
}

}  // namespace

QPixmap ModelPicture(std::string_view shortName, QSize size) {
    const model::ModelInfo* info = model::FindModel(shortName);
    if (!info) {
        return SvgPixmap(":/res/models/none.svg", size);
    }
    const std::string_view name = info->longName;
    const bool rack = IsRackModel(*info);
    // RJ45 in the long name wins. Otherwise DB9 in the name, or four or more ports, chooses db9,
    // and anything else gets terminal blocks.
    const QString port = name.find("RJ45") != std::string_view::npos                      ? "rj45"
                         : name.find("DB9") != std::string_view::npos || info->ports >= 4 ? "db9"
                                                                                          : "terminal";
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRectF body(0, 0, size.width(), size.height());
    PaintSvg(p, rack ? ":/res/models/rack.svg" : ":/res/models/desktop.svg", body);
    // The ports in one row (two for more than eight) across the front panel.
    const int ports = std::max(1, info->ports);
    const int rows = ports > 8 ? 2 : 1;
    const int perRow = (ports + rows - 1) / rows;
    const QRectF panel =
        body.adjusted(body.width() * 0.08, body.height() * 0.38, -body.width() * 0.08, -body.height() * 0.12);
    // Each port gets a square cell limited by both the column width and the row height, drawn at
    // 90% and centred in its column.
    const double cell = std::min(panel.width() / perRow, panel.height() / rows);
    for (int i = 0; i < ports; ++i) {
        const int r = i / perRow;
        const int c = i % perRow;
        const QRectF at(panel.left() + c * panel.width() / perRow + (panel.width() / perRow - cell * 0.9) / 2,
                        panel.top() + r * cell, cell * 0.9, cell * 0.9);
        PaintSvg(p, ":/res/models/port-" + port + ".svg", at);
    }
    QFont font = p.font();
    // A 90-pixel-high picture gets a 10-pixel font; small pictures never go below 9 pixels.
    font.setPixelSize(std::max(9, size.height() / 9));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(body.adjusted(body.width() * 0.08, body.height() * 0.3, 0, 0), Qt::AlignLeft | Qt::AlignTop,
               QString::fromUtf8(info->shortName.data(), static_cast<qsizetype>(info->shortName.size())));
    return pixmap;
}

QIcon FolderIcon() {
    constexpr QSize kSide(16, 16);
    QIcon icon;
    icon.addPixmap(SvgPixmap(":/res/small/folder-closed.svg", kSide), QIcon::Normal, QIcon::Off);
    icon.addPixmap(SvgPixmap(":/res/small/folder-open.svg", kSide), QIcon::Normal, QIcon::On);
    return icon;
}

QPixmap DeviceImage(std::string_view shortName, const QColor& lamp) {
    const model::ModelInfo* info = model::FindModel(shortName);
    // An unknown model gets the desktop body.
    const bool rack = info && IsRackModel(*info);
    QPixmap pixmap(kDeviceImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    PaintSvg(p, rack ? ":/res/small/rack.svg" : ":/res/small/desktop.svg", QRectF(0, 0, 24, 16));
    // The lamp sits right of the drawing, where the eye finds it down a column of rows.
    p.setPen(QPen(lamp.darker(160), 1));
    p.setBrush(lamp);
    // The lamp spans x 25 to 31, to the right of the 24-pixel-wide drawing.
    p.drawEllipse(QRectF(25, 4.5, 6, 6));
    return pixmap;
}

}  // namespace ks::shell
