/*
 * Builds the small input widgets the configuration pages share, and converts between their
 * contents and the device's text values. It provides line edits that a validator limits to dotted
 * addresses or signed numbers, drop lists that start with nothing selected, and check boxes that
 * are set from numeric text.
 */
#include "widgets.h"

#include <QRegularExpressionValidator>
#include <charconv>

#include "config/value_lists.h"

namespace ks::config::ui {

CIpField::CIpField(QWidget* parent) : QLineEdit(parent) {
    // Every group may hold zero to three digits, so partial input such as "", "1." or "10.0" is
    // accepted while typing; no group is checked against 255. The limit of 15 is the length of
    // four three-digit groups and three dots.
    static const QRegularExpression kDotted(R"(^(\d{0,3})(\.\d{0,3}){0,3}$)");
    setValidator(new QRegularExpressionValidator(kDotted, this));
    setMaxLength(15);
}

QLineEdit* NumberEdit(QWidget* parent, int maxLength) {
    // An optional leading minus followed by any number of digits, so "" and "-" both pass the
    // validator.
    static const QRegularExpression kNumber(R"(^-?\d*$)");
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new QRegularExpressionValidator(kNumber, edit));
    edit->setMaxLength(maxLength);
    return edit;
}

QComboBox* DropList(QWidget* parent, std::span<const std::string_view> entries) {
    auto* list = new QComboBox(parent);
    for (std::string_view entry : entries) {
        list->addItem(Q(entry));
    }
    // Adding items selects the first one, so the index is reset to -1 and the list shows nothing
    // until SelectValue or the user picks an entry.
    list->setCurrentIndex(-1);
    return list;
}

// SelectListEntry takes views, so `texts` owns the strings. The views are built only after every
// push_back, because a reallocation would leave earlier views dangling.
void SelectValue(QComboBox* list, std::string_view value) {
    std::vector<std::string> texts;
    std::vector<std::string_view> views;
    texts.reserve(static_cast<std::size_t>(list->count()));
    for (int i = 0; i < list->count(); ++i) {
        texts.push_back(S(list->itemText(i)));
    }
    views.assign(texts.begin(), texts.end());
    list->setCurrentIndex(SelectListEntry(views, value));
}

std::string SelectedValue(const QComboBox* list) {
    return list->currentIndex() < 0 ? std::string() : S(list->currentText());
}

void SetFlag(QCheckBox* box, std::string_view value) {
    long number = 0;
    // Only a leading number is needed. For example, "12abc" parses as 12 and checks the box, while
    // "" or "abc" leaves `end` at the start and clears it. An out-of-range value sets `error` and
    // also clears it.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    box->setChecked(error == std::errc() && end != value.data() && number != 0);
}

}  // namespace ks::config::ui
