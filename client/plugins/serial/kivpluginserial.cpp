/*
 * Brings the serial port pages into the console. The constructor hands the base class the
 * plug-in's name and the function that registers its messages; initialize then ties each view name
 * to a page class in the view manager. The pages themselves are created later, when a view of that
 * name is asked for.
 */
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

QKivPluginSerial::QKivPluginSerial(QObject *parent)
    : QKivBuiltinPlugin("Serial", &registerSerialMessages, parent)
{ }

bool QKivPluginSerial::initialize(const QString &pluginPath, KivInterface *shell)
{
    // The base class comes first: if it refuses, no page is registered, and services() is used
    // only after it has succeeded.
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    // The text is the part of a view's name before the dot and the object path, so changing it
    // makes existing view names unresolvable.
    qRegisterPage<QMurrinSerialConfigDialog>(
        *views, shell, QStringLiteral("VarnholtSnifferSerialPortConfigView"));
    qRegisterPage<QPCSerialPortConfigView>(*views, shell, QStringLiteral("PCSerialPortConfigView"));
    // One page class serves both the TCP server and the TCP client name.
    qRegisterPage<QTcpSerialPortConfigDialog>(
        *views, shell, QStringLiteral("TcpServerSerialPortConfigView"));
    qRegisterPage<QTcpSerialPortConfigDialog>(
        *views, shell, QStringLiteral("TcpClientSerialPortConfigView"));
    qRegisterPage<QVirtualFileSerialPortConfigView>(
        *views, shell, QStringLiteral("VirtualFileSerialPortConfigView"));
    qRegisterPage<QSerialPortWriteActionConfigView>(
        *views, shell, QStringLiteral("SerialPortWriteSchedulerConfig"));
    qRegisterPage<QSerialPortReadEventConfigView>(
        *views, shell, QStringLiteral("SerialPortReadSchedulerConfig"));
    qRegisterPage<QSerialFuelPosTcpClientConfigView>(
        *views, shell, QStringLiteral("SerialFuelPosTcpClientConfigView"));
    return true;
}
