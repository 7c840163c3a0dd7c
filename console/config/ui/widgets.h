// Small pieces shared by the pages and dialogs of the configuration window.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <span>
#include <string>
#include <string_view>

namespace ks::config::ui {

inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string S(const QString& text) {
    return text.toStdString();
}

// An IP address field: four dotted numbers, shown empty as "0.0.0.0" would be typed.
class CIpField final : public QLineEdit {
    Q_OBJECT
  public:
    explicit CIpField(QWidget* parent = nullptr);
};

// A number edit: digits only (a leading "-" is allowed where the device takes one).
QLineEdit* NumberEdit(QWidget* parent, int maxLength = 10);

// A drop list of the entries; no entry selected.
QComboBox* DropList(QWidget* parent, std::span<const std::string_view> entries);
// Selects the entry the value names (first entry beginning with it, without case);
// none when no entry does.
void SelectValue(QComboBox* list, std::string_view value);
// The selected entry's text, empty when none.
std::string SelectedValue(const QComboBox* list);

inline std::string Flag(const QCheckBox* box) {
    return box->isChecked() ? "1" : "0";
}
// Check-box values are read as numbers: anything that is not a number or is 0 leaves the box clear.
void SetFlag(QCheckBox* box, std::string_view value);

}  // namespace ks::config::ui
