#pragma once

// The dialog in which the operator defines one backup task: a name, a time
// range, the recorder, its archived video channels, the destination folder
// and whether the archive player is copied too. OK checks the input in a
// fixed order (time range, destination, channels, then creating the folder)
// and keeps the dialog open on the first failure; once accepted, task()
// holds the definition. Opened for one recorder (a device description), the
// recorder selector is hidden and the recorder id is left to the caller.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifdeviceinfo.h"
#include "core/ifunknown.h"
#include "messages/pelkbackup_messages/pelkbackupmessages.h"

#include <QDialog>
#include <QHash>
#include <QVariant>

class KivInterface;
class QCheckBox;
class QDateTimeEdit;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QXmlComboBox;

class QAddBackupTaskDialog : public QDialog
{
    Q_OBJECT

public:
    QAddBackupTaskDialog(const QConsoleServices &services, const QHash<QString, QVariant> &context,
        IfDeviceInfo *device, QWidget *parent = nullptr);
    ~QAddBackupTaskDialog() override;

    // The definition made by the last successful OK.
    QPelkBackupTask task() const { return m_task; }

    QLineEdit *nameEdit() const { return m_name; }
    QDialogButtonBox *buttons() const { return m_buttons; }

public slots:
    void serverChanged(const QString &name);
    void checkAllChannels();
    void uncheckAllChannels();
    void chooseDirectory();
    void okClicked();

private:
    void fillChannels(IfDeviceInfo *device);
    void setAllChecked(bool checked);
    void refuse(const QString &text);

    const QConsoleServices m_services;
    QPelkBackupTask m_task;
    QLineEdit *m_name = nullptr;
    QDateTimeEdit *m_begin = nullptr;
    QDateTimeEdit *m_end = nullptr;
    QLabel *m_recorderLabel = nullptr;
    QXmlComboBox *m_recorders = nullptr;
    QListWidget *m_channels = nullptr;
    QLineEdit *m_destination = nullptr;
    QCheckBox *m_addPlayer = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
