#include "client/plugins/serial/kivpluginserial.h"

#include "client/plugins/serial/murrinserialconfigdialog.h"
#include "client/plugins/serial/pcserialportconfigview.h"
#include "client/plugins/serial/serialfuelpostcpclientconfigview.h"
#include "client/plugins/serial/serialportschedulerviews.h"
#include "client/plugins/serial/tcpserialportconfigdialog.h"
#include "client/plugins/serial/virtualfileserialportconfigview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
#include "messages/serial_messages/serialmessages.h"

namespace {

template <class View>
void registerPage(ViewManagerInterface *views, KivInterface *shell, const char *name)
{
    qRegisterView(*views, QString::fromLatin1(name), new QGenericViewFactory<View>(shell, 0));
}

} // namespace

QKivPluginSerial::QKivPluginSerial(QObject *parent)
    : QKivBuiltinPlugin("Serial", &registerSerialMessages, parent)
{ }

bool QKivPluginSerial::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    registerPage<QMurrinSerialConfigDialog>(views, shell, "VarnholtSnifferSerialPortConfigView");
    registerPage<QPCSerialPortConfigView>(views, shell, "PCSerialPortConfigView");
    registerPage<QTcpSerialPortConfigDialog>(views, shell, "TcpServerSerialPortConfigView");
    registerPage<QTcpSerialPortConfigDialog>(views, shell, "TcpClientSerialPortConfigView");
    registerPage<QVirtualFileSerialPortConfigView>(views, shell, "VirtualFileSerialPortConfigView");
    registerPage<QSerialPortWriteActionConfigView>(views, shell, "SerialPortWriteSchedulerConfig");
    registerPage<QSerialPortReadEventConfigView>(views, shell, "SerialPortReadSchedulerConfig");
    registerPage<QSerialFuelPosTcpClientConfigView>(
        views, shell, "SerialFuelPosTcpClientConfigView");
    return true;
}
