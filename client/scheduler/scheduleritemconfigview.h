#pragma once

// The base of every scheduler item form, and the dialog from which a form
// inserts a parameter of the triggering event ("%EventName%") into a text.
//
// A form is created by the task editor through the view manager, given the
// task, the item and the scheduler object, loaded, run modally and deleted.
// A derived form reads its item with the item's Get command in loadItem
// (runGet) and stores it with its Set command from its OK slot (runSet).
// Until a Get has succeeded the form's OK button stays disabled, so defaults
// are never written over an item that could not be read; a failed Set keeps
// the form open with the user's input (Cancel closes it).
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/scheduleritemconfiginterface.h"
#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"
#include "core/iomanager.h"
#include "framework/iotype.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QPointer>
#include <QVariant>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QAbstractButton;
class QFormLayout;
class QTreeWidget;
class QTreeWidgetItem;

class QSchedulerItemConfigView : public QDialog, public SchedulerItemConfigInterface
{
    Q_OBJECT
    Q_INTERFACES(SchedulerItemConfigInterface)

public:
    // The constructor of every view; the name and the context are not used,
    // settings objects a creator passes are deleted at once.
    QSchedulerItemConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QSchedulerItemConfigView() override;

    void loadItem() override { }
    void setTaskId(const QString &id) override { m_taskId = id; }
    void setItemId(const QString &id) override { m_itemId = id; }
    void setSchedulerObject(const QString &path) override { m_schedulerObject = path; }

    const QConsoleServices &services() const { return m_services; }
    QString taskId() const { return m_taskId; }
    QString itemId() const { return m_itemId; }
    QString schedulerObject() const { return m_schedulerObject; }
    // A Get succeeded: the form shows the item and OK may store it.
    bool isLoaded() const { return m_loaded; }

protected:
    // The button that stores the item: disabled until the item is loaded.
    void setOkButton(QAbstractButton *button);
    // Names the form, gives it its title and first size and lays it out as a
    // vertical layout "verticalLayout" holding the form layout "formLayout"
    // it returns (fields that are not fixed grow with the form, unless
    // growAllFields is false: then the style's growth policy holds).
    QFormLayout *buildFormLayout(
        const char *objectName, const QString &title, const QSize &size, bool growAllFields = true);
    // The horizontal OK / Cancel box "buttonBox" at the end of the vertical
    // layout: OK runs the slot that stores the item and is the form's OK
    // button, Cancel rejects.
    template <class Form> QDialogButtonBox *addButtonBox(void (Form::*store)())
    {
        QDialogButtonBox *buttons = addButtonBox();
        connect(buttons, &QDialogButtonBox::accepted, static_cast<Form *>(this), store);
        return buttons;
    }
    // A new command of the type, null when the registry cannot make it.
    template <class Command> QIfHolder<Command> createCommand() const
    {
        return qIoCreate<Command>(m_services.app().ioManager());
    }
    // A new command whose request names this form's task and its item, an
    // action or an event; null when the registry cannot make it.
    template <class Command> QIfHolder<Command> actionCommand() const
    {
        QIfHolder<Command> command = createCommand<Command>();
        if (command) {
            command->requestRecord().taskId = m_taskId;
            command->requestRecord().actionId = m_itemId;
        }
        return command;
    }
    template <class Command> QIfHolder<Command> eventCommand() const
    {
        QIfHolder<Command> command = createCommand<Command>();
        if (command) {
            command->requestRecord().taskId = m_taskId;
            command->requestRecord().eventId = m_itemId;
        }
        return command;
    }
    // Binds the scheduler object's proxy (once), requests the command on it
    // and waits; the form is loaded when it succeeded. A failure is shown
    // with the message above the result text ("DEFAULT_MESSAGE": the result
    // text alone).
    bool runGet(IfCmd *command, const QString &message = QStringLiteral("DEFAULT_MESSAGE"));
    // Requests the command on the bound proxy and waits; accepts the form
    // when it succeeded. Nothing is sent while the form is not loaded.
    bool runSet(IfCmd *command, const QString &message = QStringLiteral("DEFAULT_MESSAGE"));
    IfObjectProxy *proxy() const { return m_proxy.get(); }

private:
    QDialogButtonBox *addButtonBox();
    void updateOkButton();

    const QConsoleServices m_services;
    QString m_taskId;
    QString m_itemId;
    QString m_schedulerObject;
    QIfHolder<IfObjectProxy> m_proxy;
    bool m_loaded = false;
    QPointer<QAbstractButton> m_okButton;
};

// Adds the row of a label with the text and the field to the form, the label
// and the field named; both belong to the owner.
void addNamedFormRow(QFormLayout *form, QWidget *owner, const char *labelName, const QString &text,
    QWidget *field, const char *fieldName);

class QSchedulerEventParamDialog : public QDialog
{
    Q_OBJECT

public:
    // Loads the parameters of the task at once.
    QSchedulerEventParamDialog(const QConsoleServices &services, const QString &schedulerObject,
        const QString &taskId, QWidget *parent);
    ~QSchedulerEventParamDialog() override;

    // "%name%" of the parameter chosen, empty until one is chosen.
    QString selectedParameter() const { return m_selected; }
    QTreeWidget *tree() const { return m_tree; }

public slots:
    void onItemDoubleClicked(QTreeWidgetItem *item);

private:
    void loadParameters();

    const QConsoleServices m_services;
    const QString m_schedulerObject;
    const QString m_taskId;
    QString m_selected;
    QTreeWidget *m_tree;
};
