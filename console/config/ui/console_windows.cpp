#include "console_windows.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

#include "model/console.h"
#include "widgets.h"

namespace ks::config::ui {

std::optional<web::HttpCredentials> CQtCredentials::AskCredentials(const std::string& host) {
    if (QThread::currentThread() == qApp->thread()) {
        return AskHere(host);
    }
    std::optional<web::HttpCredentials> answer;
    QMetaObject::invokeMethod(
        qApp, [&] { answer = AskHere(host); }, Qt::BlockingQueuedConnection);
    return answer;
}

std::optional<web::HttpCredentials> CQtCredentials::AskHere(const std::string& host) {
    QDialog dialog(parent_);
    dialog.setWindowTitle("Connect to " + Q(host));
    auto* form = new QFormLayout(&dialog);
    form->addRow(new QLabel("The device " + Q(host) + " asks for a user name and password.", &dialog));
    auto* user = new QLineEdit(&dialog);
    auto* password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    form->addRow("User name:", user);
    form->addRow("Password:", password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return web::HttpCredentials{S(user->text()), S(password->text())};
}

CConsoleConfigWindows::CConsoleConfigWindows(model::Console& console,
                                             std::function<QPixmap(std::string_view model)> picture,
                                             std::function<void(int context)> openHelp, QWidget* dialogParent)
    : credentials_(dialogParent), http_(credentials_), actions_(console.ops) {
    DeviceWindowContext context{.services = {.model = console.model,
                                             .http = http_,
                                             .pleaseWait = nullptr,
                                             .prompter = &console.prompter,
                                             .log = &console.log,
                                             .settings = &console.settings,
                                             .deviceActions = &actions_,
                                             .webPort = std::nullopt},
                                .hub = &console.services.hub,
                                .picture = std::move(picture),
                                .openHelp = std::move(openHelp),
                                .runExchange = {},
                                .selector = nullptr,
                                .chooseFile = {}};
    windows_ = std::make_unique<CDeviceWindows>(std::move(context));
}

}  // namespace ks::config::ui
