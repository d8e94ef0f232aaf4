/*
 * Edits the alarm-panel message and the addresses stored in a scheduler event. loadItem fills the
 * message box from the m_alarmPanel object and then shows the stored event; storeEvent reads the
 * widgets into a request and sends it. The event holds a message code and its text while the box
 * shows only texts, so showEvent turns the code into a choice and fillRequest turns the choice
 * back. m_storedCode and m_storedText carry the event's own message between the two when the list
 * does not have it.
 */
#include "client/plugins/bolid/bolidschedulereventconfigview.h"

#include "client/scheduler/recordereventfilter.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/cmddialog.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "messages/bolid_messages/bolidmessages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QBolidSchedulerEventConfigView::QBolidSchedulerEventConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    QFormLayout *form
        = buildFormLayout("QBolidSchedulerEventConfigView", tr("Dialog"), QSize(357, 504), false);
    auto row
        = [&](const char *labelName, const QString &text, QWidget *field, const char *fieldName) {
              addNamedFormRow(form, this, labelName, text, field, fieldName);
          };
    m_filter = std::make_unique<QRecorderEventFilter>(form, this, "QBolidSchedulerEventConfigView");
    m_messageBox = new QComboBox(this);
    row("label", tr("Bolid Message"), m_messageBox, "comboBoxMessages");
    m_deviceEdit = new QLineEdit(this);
    row("label_2", tr("Addr Device"), m_deviceEdit, "lineEditDevice");
    m_elementEdit = new QLineEdit(this);
    row("label_3", tr("Addr Element"), m_elementEdit, "lineEditElement");
    m_pultEdit = new QLineEdit(this);
    row("label_4", tr("Addr Pult"), m_pultEdit, "lineEditPult");
    m_portEdit = new QLineEdit(this);
    row("label_5", tr("Addr Port"), m_portEdit, "lineEditPort");
    m_buttons = addButtonBox(&QBolidSchedulerEventConfigView::storeEvent);

    IfApp *app = &services.app();
    // Without an object manager m_alarmPanel stays empty; loadMessages then returns at once and
    // the message box gets no entries.
    if (IfObjectManager *objects = app->objectManager())
        m_alarmPanel
            = objects->object<IfObjectProxy>(QStringLiteral("object.network.bolid..tolmarc"));
}

QBolidSchedulerEventConfigView::~QBolidSchedulerEventConfigView() = default;

// The messages go in before the event, because showEvent picks its entry from them. If the event
// cannot be read, the method ends before showEvent and the fields are not filled.
void QBolidSchedulerEventConfigView::loadItem()
{
    m_filter->reset();
    loadMessages();
    fillMessages();
    QIfHolder<QBolidGetSchedulerEvent> command = eventCommand<QBolidGetSchedulerEvent>();
    if (!command || !runGet(command.get(), tr("Unable to get configuration!")))
        return;
    const QBolidGetSchedulerEventRes &event = command->responseRecord();
    m_filter->showRecorders(event.dvrList);
    showEvent(event);
}

void QBolidSchedulerEventConfigView::loadMessages()
{
    if (!m_alarmPanel)
        return;
    QIfHolder<QBolidGetMessagesList> command = createCommand<QBolidGetMessagesList>();
    if (!command)
        return;
    m_alarmPanel->request(command.get());
    // A failed request leaves m_messages as it was; loadItem still goes on to the event itself.
    if (QCmdDialog::runCommand(
            command.get(), this, &services().appLog(), tr("Can't get BOLID messages list !")))
        m_messages = command->responseRecord().bolidMessagesList;
}

void QBolidSchedulerEventConfigView::fillMessages()
{
    for (const QBolidMessage &message : m_messages)
        m_messageBox->addItem(message.messageText);
}

void QBolidSchedulerEventConfigView::showEvent(const QBolidGetSchedulerEventRes &event)
{
    m_filter->show(event);
    // A code the list lacks: no message chosen, the stored one is kept.
    m_storedCode = event.messageCode;
    m_storedText = event.messageText;
    // QComboBox chooses the first entry added to an empty box, so the choice is cleared here;
    // otherwise an unknown code would look like the first message.
    m_messageBox->setCurrentIndex(-1);
    for (const QBolidMessage &message : m_messages)
        if (message.id == event.messageCode) {
            m_messageBox->setCurrentIndex(m_messageBox->findText(
                message.messageText, Qt::MatchExactly | Qt::MatchCaseSensitive));
            break;
        }
    m_deviceEdit->setText(event.addrDevice);
    m_elementEdit->setText(event.addrElement);
    m_pultEdit->setText(event.addrPult);
    m_portEdit->setText(event.addrPort);
}

void QBolidSchedulerEventConfigView::fillRequest(QBolidSetSchedulerEventReq &request) const
{
    request.taskId = taskId();
    request.eventId = itemId();
    m_filter->store(request);
    // No choice means the stored message goes back unchanged. If the event has code 77 and the
    // list holds only 5 and 8, showEvent leaves index -1 and the request carries 77 with its text.
    if (m_messageBox->currentIndex() < 0) {
        request.messageCode = m_storedCode;
        request.messageText = m_storedText;
    } else {
        // Cleared first, so the code is empty rather than left over if no message has the chosen
        // text.
        request.messageCode.clear();
        for (const QBolidMessage &message : m_messages)
            if (message.messageText == m_messageBox->currentText()) {
                request.messageCode = message.id;
                break;
            }
        request.messageText = m_messageBox->currentText();
    }
    request.addrElement = m_elementEdit->text();
    request.addrDevice = m_deviceEdit->text();
    request.addrPult = m_pultEdit->text();
    request.addrPort = m_portEdit->text();
}

void QBolidSchedulerEventConfigView::storeEvent()
{
    QIfHolder<QBolidSetSchedulerEvent> command = createCommand<QBolidSetSchedulerEvent>();
    if (!command)
        return;
    // Writes straight into the command's own record, so it must run before runSet.
    fillRequest(command->requestRecord());
    runSet(command.get(), tr("Unable to set configuration!"));
}
