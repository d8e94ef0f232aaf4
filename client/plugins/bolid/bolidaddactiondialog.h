#pragma once

#include "client/shell/consoleservices.h"

// The dialog of one camera action of the alarm-panel page: the message that
// triggers it, the kind of action ("ShowCamera"), the recorder (listed by the
// console's recorder controller) and camera, and the four addresses the
// message must come from.
//
// GUI thread only.

#include "messages/bolid_messages/bolidrecords.h"

#include <QDialog>
#include <QList>

class KivInterface;
class QComboBox;
class QLineEdit;
struct IfDvrController;

class QBolidAddActionDialog : public QDialog
{
    Q_OBJECT

public:
    QBolidAddActionDialog(
        const QConsoleServices &services, const QList<QBolidMessage> &messages, QWidget *parent);

    void setAction(const QBolidActionItem &action);
    void fillAction(QBolidActionItem &action) const;

private:
    const QConsoleServices m_services;
    const QList<QBolidMessage> m_messages;
    IfDvrController *m_controller = nullptr;
    QComboBox *m_messageBox = nullptr;
    QComboBox *m_actionBox = nullptr;
    QComboBox *m_dvrBox = nullptr;
    QLineEdit *m_cameraEdit = nullptr;
    QLineEdit *m_deviceEdit = nullptr;
    QLineEdit *m_elementEdit = nullptr;
    QLineEdit *m_pultEdit = nullptr;
    QLineEdit *m_portEdit = nullptr;
};
