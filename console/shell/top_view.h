// The notes pane: the selected device's model picture and its notes.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>
#include <string>
#include <string_view>

namespace ks::shell {

class CTopView final : public QWidget {
    Q_OBJECT
  public:
    explicit CTopView(QWidget* parent = nullptr);

    // The model's picture; any other text ("NONE", "WELCOME") shows the default picture.
    void ShowPicture(std::string_view modelShortName);
    // The stored notes text (see NotesPaneText).
    void ShowNotes(std::string_view stored);
    QString NotesText() const { return notes_->toPlainText(); }
    std::string PictureName() const { return pictureName_; }
    QPlainTextEdit* NotesField() const { return notes_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QLabel* picture_;
    QPlainTextEdit* notes_;
    QLabel* logo_;
    std::string pictureName_;
};

}  // namespace ks::shell
