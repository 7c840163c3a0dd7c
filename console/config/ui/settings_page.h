// The common part of the settings pages: the stored record, the loaded flag, the "Options" button with its
// menu (also on a right click) and the scrolled body that holds the page's controls.
#pragma once

#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <string>

namespace ks::config::ui {

inline constexpr char kNextItem[] = "Next";
inline constexpr char kPreviousItem[] = "Previous";
inline constexpr char kRestoreWindowItem[] = "Restore Window";
inline constexpr char kMaximizeWindowItem[] = "Maximize Window";

class CSettingsPage : public QWidget {
    Q_OBJECT
  public:
    // `helpItem` names the page's help entry of the menu ("" for a page without the menu); the body scrolls
    // once it is taller than the page (`scrollHeight` pixels, 0 for no fixed height).
    CSettingsPage(const QString& title, const QString& helpItem, int helpContext, int scrollHeight,
                  QWidget* parent = nullptr);

    QString Title() const { return title_; }

    // Parses the record into the controls (only the keys it holds change).
    virtual void ShowRecord(const std::string& record) = 0;
    // The record of the controls, in the device's texts.
    virtual std::string BuildRecord() = 0;

    bool IsLoaded() const { return loaded_; }
    const std::string& StoredRecord() const { return stored_; }
    // A record read from or applied to the device: stored, loaded, shown, controls enabled by it.
    void Load(const std::string& record);
    // After a successful Apply: the record sent becomes the stored one.
    void SetStoredRecord(const std::string& record) { stored_ = record; }
    // Undo: the stored record shown again.
    virtual void ShowStored() { ShowRecord(stored_); }

    // Where the page stands in the sheet: "Previous" is grayed on the first, "Next" on the last.
    void SetEnds(bool first, bool last) {
        first_ = first;
        last_ = last;
    }
    QPushButton* OptionsButton() const { return options_; }
    QWidget* Body() const { return body_; }
    QMenu* BuildOptionsMenu(QWidget* parent);
    // The height the body scrolls over: at least this, and never less than its controls need.
    void SetScrollHeight(int pixels);

  signals:
    void NextPage();
    void PreviousPage();
    void MaximizeWindow();
    void RestoreWindow();
    void HelpWanted(int context);

  protected:
    // A record read from the device replaces what the page shows.
    virtual void Reset(const std::string& record) { ShowRecord(record); }
    // Enabling after a record arrived: all but "Options" disabled when there is no record.
    virtual void UpdateEnabling();
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QString title_;
    QString helpItem_;
    int helpContext_;
    bool loaded_ = false;
    bool first_ = false;
    bool last_ = false;
    int scrollHeight_ = 0;
    std::string stored_;
    QPushButton* options_;
    QScrollArea* scroll_;
    QWidget* body_;
};

}  // namespace ks::config::ui
