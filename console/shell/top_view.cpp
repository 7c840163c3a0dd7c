/*
 * A notes pane widget: a centred model picture, a read-only notes field and a fixed logo, placed
 * by hand in resizeEvent. It starts on the welcome picture and the empty-notes hint.
 */
#include "top_view.h"

#include "ansi_qt.h"
#include "svg_picture.h"
#include "view_text.h"

namespace ks::shell {

CTopView::CTopView(QWidget* parent) : QWidget(parent) {
    setObjectName("notesPane");
    setFocusPolicy(Qt::StrongFocus);
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    notes_ = new QPlainTextEdit(this);
    notes_->setReadOnly(true);
    notes_->setToolTip("Notes associated with the selected device");
    notes_->setObjectName("notesField");
    logo_ = new QLabel(this);
    logo_->setPixmap(SvgPixmap(":/res/logo.svg", QSize(150, 40)));
    setFocusProxy(notes_);
    ShowPicture("WELCOME");
    ShowNotes("");
    setMinimumHeight(100);
}

void CTopView::ShowPicture(std::string_view modelShortName) {
    pictureName_ = std::string(modelShortName);
    picture_->setPixmap(ModelPicture(modelShortName));
}

void CTopView::ShowNotes(std::string_view stored) {
    notes_->setPlainText(FromAnsi(NotesPaneText(stored)));
}

void CTopView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    logo_->setGeometry(8, 8, 150, 40);
    // Above 600 pixels wide, the picture takes a 220-wide strip at the right and the notes run
    // from x 170 to 250 short of the edge; at 800 wide that puts the picture at x 565 and makes
    // the notes 380 wide. Narrower, the picture shrinks to nothing.
    if (w > 600) {
        picture_->setGeometry(w - 235, 4, 220, h - 8);
        notes_->setGeometry(170, 4, w - 250 - 170, h - 8);
    } else {
        notes_->setGeometry(170, 4, std::max(10, w - 180), h - 8);
        picture_->setGeometry(0, 0, 0, 0);
    }
}

}  // namespace ks::shell
