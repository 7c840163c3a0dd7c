#include "about_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "model/console_settings.h"
#include "svg_picture.h"

namespace ks::shell {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Kestrava Voro");
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(new QLabel(QString::fromUtf8("Kestrava Voro\u00AE Version"), this), 0, 1);
    version_ = new QLineEdit(this);
    version_->setReadOnly(true);
    version_->setText(QString::fromStdString(model::ReadProductVersion().value_or("???")));
    grid->addWidget(version_, 0, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(buttons, 1, 1, 1, 2);
}

QString CAboutDlg::VersionText() const {
    return version_->text();
}

}  // namespace ks::shell
