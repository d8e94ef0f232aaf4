#pragma once

// The page on which the POS terminals of one recorder are listed, added,
// edited and removed, and from which the recorder's protocol editor opens.
// Opened as "PosManagerView." plus the object path of the recorder's POS
// manager object. It lends the terminal dialog the protocol list and the
// serial port document of the recorder.

#include "client/shell/consoleservices.h"
#include "core/ifobjectproxy.h"
#include "framework/iotype.h"
#include "messages/pos_messages/posprotocolrecords.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QPosConfigurationDialog;
class QPosProtocolView;
class QTableWidget;
struct QPosDevice;

class QPosManagerView : public QWidget
{
    Q_OBJECT

public:
    QPosManagerView(const QConsoleServices &services, const QString &viewName,
        LocalSettingsInterface *local, GlobalSettingsInterface *global,
        const QHash<QString, QVariant> &context, QWidget *parent = nullptr);
    ~QPosManagerView() override;

    QList<QPosProtocolInfo> protocolList();
    QString serialPortDocument();
    QString serialPortViewName() const { return m_serialPortViewName; }

public slots:
    void addPos();
    void delPos();
    void editPos();
    void showProtocols();

private:
    void refresh();
    template <class Cmd> bool run(Cmd *command, const QString &failure);

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    QString m_serialPortViewName;
    QTableWidget *m_table = nullptr;
    QPosProtocolView *m_protocolView = nullptr;
};
