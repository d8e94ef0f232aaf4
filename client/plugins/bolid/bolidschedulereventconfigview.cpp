#include "client/plugins/bolid/bolidschedulereventconfigview.h"

#include "client/shell/kivinterface.h"
#include "client/window/cmddialog.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "media/eventtexts.h"
#include "media/schemahelpers.h"
#include "messages/bolid_messages/bolidmessages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

QBolidSchedulerEventConfigView::QBolidSchedulerEventConfigView(KivInterface *shell,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(shell, name, localSettings, globalSettings, context, parent)
{
    setObjectName(QStringLiteral("QBolidSchedulerEventConfigView"));
    setWindowTitle(tr("Dialog"));
    resize(357, 504);
    auto *vertical = new QVBoxLayout(this);
    vertical->setObjectName(QStringLiteral("verticalLayout"));
    auto *form = new QFormLayout();
    form->setObjectName(QStringLiteral("formLayout"));
    vertical->addLayout(form);
    auto row
        = [&](const char *labelName, const QString &text, QWidget *field, const char *fieldName) {
              auto *label = new QLabel(text, this);
              label->setObjectName(QString::fromLatin1(labelName));
              field->setObjectName(QString::fromLatin1(fieldName));
              form->addRow(label, field);
          };
    m_typeBox = new QComboBox(this);
    row("eventTypeLabel", tr("Event type:"), m_typeBox, "eventTypeComboBox");
    m_severityBox = new QComboBox(this);
    m_severityBox->addItems({tr("All"), tr("Report"), tr("Normal"), tr("Warning"), tr("Critical")});
    row("severityLabel", tr("Severity:"), m_severityBox, "severityComboBox");
    m_sourceSpinBox = new QSpinBox(this);
    m_sourceSpinBox->setRange(0, 99);
    m_sourceSpinBox->setSpecialValueText(tr("All"));
    row("sourceNumberLabel", tr("Source number"), m_sourceSpinBox, "sourceNumberSpinBox");
    m_userEdit = new QLineEdit(this);
    row("userLabel", tr("User:"), m_userEdit, "userLineEdit");
    m_dvrBox = new QComboBox(this);
    row("dvrIdLabel", tr("DVR:"), m_dvrBox, "dvrComboBox");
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
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    vertical->addWidget(m_buttons);
    connect(
        m_buttons, &QDialogButtonBox::accepted, this, &QBolidSchedulerEventConfigView::storeEvent);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setOkButton(m_buttons->button(QDialogButtonBox::Ok));

    IfApp *app = shell ? shell->app() : nullptr;
    if (IfObjectManager *objects = app ? app->objectManager() : nullptr)
        m_alarmPanel
            = objects->object<IfObjectProxy>(QStringLiteral("object.network.bolid..tolmarc"));
}

QBolidSchedulerEventConfigView::~QBolidSchedulerEventConfigView() = default;

void QBolidSchedulerEventConfigView::loadItem()
{
    m_serverListed = false;
    fillEventTypes();
    loadMessages();
    fillMessages();
    QIfHolder<QBolidGetSchedulerEvent> command = eventCommand<QBolidGetSchedulerEvent>();
    if (!command || !runGet(command.get(), tr("Unable to get configuration!")))
        return;
    const QBolidGetSchedulerEventRes &event = command->responseRecord();
    fillRecorders(event.dvrList);
    showEvent(event);
}

void QBolidSchedulerEventConfigView::fillEventTypes()
{
    m_typeBox->clear();
    m_typeBox->addItem(tr("All"), 0);
    for (int code : dvrEventTypes())
        m_typeBox->addItem(dvrEventTypeText(code), code);
}

void QBolidSchedulerEventConfigView::loadMessages()
{
    if (!m_alarmPanel)
        return;
    QIfHolder<QBolidGetMessagesList> command = createCommand<QBolidGetMessagesList>();
    if (!command)
        return;
    m_alarmPanel->request(command.get());
    if (QCmdDialog::runCommand(command.get(), this, shell() ? shell()->appLog() : nullptr,
            tr("Can't get BOLID messages list !")))
        m_messages = command->responseRecord().bolidMessagesList;
}

void QBolidSchedulerEventConfigView::fillMessages()
{
    for (const QBolidMessage &message : m_messages)
        m_messageBox->addItem(message.messageText);
}

void QBolidSchedulerEventConfigView::fillRecorders(const QList<QBolidEventDvrItem> &recorders)
{
    m_dvrBox->clear();
    for (const QBolidEventDvrItem &recorder : recorders) {
        m_dvrBox->addItem(recorder.name, recorder.id);
        if (recorder.id == QLatin1String("tolmarc"))
            m_serverListed = true;
    }
}

void QBolidSchedulerEventConfigView::showEvent(const QBolidGetSchedulerEventRes &event)
{
    auto selectData = [](QComboBox *box, const QVariant &data) {
        const int index
            = box->findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            box->setCurrentIndex(index);
    };
    selectData(m_dvrBox, event.dvrId);
    selectData(m_typeBox, event.type);
    m_severityBox->setCurrentIndex(event.severity + 1);
    m_sourceSpinBox->setValue(event.source + 1);
    m_userEdit->setText(event.user);
    // A code the list lacks: no message chosen, the stored one is kept.
    m_storedCode = event.messageCode;
    m_storedText = event.messageText;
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
    request.dvrId = m_dvrBox->currentData().toString();
    request.deviceId = m_serverListed ? QStringLiteral("tolmarc") : request.dvrId;
    request.type = m_typeBox->currentData().toInt();
    request.severity = m_severityBox->currentIndex() - 1;
    request.source = m_sourceSpinBox->value() - 1;
    request.user = m_userEdit->text();
    if (m_messageBox->currentIndex() < 0) {
        request.messageCode = m_storedCode;
        request.messageText = m_storedText;
    } else {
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
    fillRequest(command->requestRecord());
    runSet(command.get(), tr("Unable to set configuration!"));
}
