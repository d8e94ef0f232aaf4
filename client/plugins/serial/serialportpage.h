#pragma once

// What the serial port pages share: the common form (banner, form rows, the
// terminal button), the port's object path taken from the view name, the
// host contract and the way a page runs one command on its port.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/objectpage.h"
#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"
#include "framework/cmd.h"

#include <QHash>
#include <QString>
#include <QVariant>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QFormLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace serialpage {

// The widgets of the common form that the page fills in.
struct Form
{
    QFormLayout *rows = nullptr;
    QLabel *banner = nullptr;
    QPushButton *terminalButton = nullptr;
};

// Builds the common form on the page; the page adds its rows to rows, then
// calls finishForm for the spacer and the terminal button.
Form buildForm(QWidget *page, const QString &objectName, int width, int height,
    const QString &title, const QString &bannerText);
void finishForm(QWidget *page, Form &form);

// The view parameter "add" read as a boolean; false when absent.
bool addModeOf(const QHash<QString, QVariant> &parameters);
// Takes the page up as its host's page: deletes the settings a page does not
// keep, gives the port's object path (from the view name) and its proxy, and
// joins the host's Apply.
void attach(QWidget *page, const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings, QWidget *host,
    QString &path, QIfHolder<IfObjectProxy> &proxy);
// Shows the serial terminal of the path modally.
void showTerminal(const QConsoleServices &services, const QString &path, QWidget *page);

// Creates a command of type Cmd, lets fill set its request, hands it to the
// proxy and waits for it with the page's failure message; on success read
// gets the response. False when the type is missing, there is no proxy or
// the command failed.
template <class Cmd, class Fill, class Read>
bool run(const QConsoleServices &services, IfObjectProxy *proxy, QWidget *page,
    const QString &message, Fill fill, Read read)
{
    if (!proxy)
        return false;
    QIfHolder<typename Cmd::InterfaceType> command
        = qCreateCommand<typename Cmd::InterfaceType>(services.app());
    if (!command)
        return false;
    fill(*qCmdRequest<Cmd>(command.get()));
    proxy->request(command.get());
    if (!QCmdDialog::runCommand(command.get(), page, &services.appLog(), message))
        return false;
    read(*qCmdResponse<Cmd>(command.get()));
    return true;
}

inline const QString kDefaultMessage = QStringLiteral("DEFAULT_MESSAGE");

} // namespace serialpage
