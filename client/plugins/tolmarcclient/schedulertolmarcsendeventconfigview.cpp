/*
 * Builds the send-event form and moves its values to and from the recorder. loadItem fetches the
 * stored action into the widgets, and configureEvent, run from the button box, sends the widgets'
 * contents back. Both get their command from actionCommand and do nothing further when it yields
 * none.
 */
#include "client/plugins/tolmarcclient/schedulertolmarcsendeventconfigview.h"

#include "messages/scheduler_messages/schedulermessages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

QSchedulerTolmarcSendEventConfigView::QSchedulerTolmarcSendEventConfigView(
    const QConsoleServices &services, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    QFormLayout *form = buildFormLayout(
        "QSchedulerTolmarcSendEventConfigView", tr("Configure action"), QSize(301, 229));
    m_severity = new QComboBox(this);
    m_severity->setObjectName(QStringLiteral("severityComboBox"));
    // The index is the severity.
    m_severity->addItems({tr("Report"), tr("Normal"), tr("Warning"), tr("Critical")});
    m_sourceNumber = new QLineEdit(this);
    m_sourceNumber->setObjectName(QStringLiteral("sourceNumberEdit"));
    // The validator refuses letters while typing; the line edit is its parent and deletes it.
    m_sourceNumber->setValidator(new QIntValidator(m_sourceNumber));
    m_sourceName = new QLineEdit(this);
    m_sourceName->setObjectName(QStringLiteral("sourceNameEdit"));
    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(QStringLiteral("messageEdit"));
    form->addRow(tr("Severity:"), m_severity);
    form->addRow(tr("Source number:"), m_sourceNumber);
    form->addRow(tr("Source name:"), m_sourceName);
    form->addRow(tr("Message:"), m_message);
    m_buttons = addButtonBox(&QSchedulerTolmarcSendEventConfigView::configureEvent);
}

QSchedulerTolmarcSendEventConfigView::~QSchedulerTolmarcSendEventConfigView() = default;

void QSchedulerTolmarcSendEventConfigView::loadItem()
{
    QIfHolder<QPelkGetPelkServerManagerSendReport> command
        = actionCommand<QPelkGetPelkServerManagerSendReport>();
    // When the fetch fails, the widgets keep what they showed before.
    if (!command || !runGet(command.get()))
        return;
    const QPelkGetPelkServerManagerSendReportRes &item = command->responseRecord();
    m_severity->setCurrentIndex(item.severity);
    // 12 shows as "12", while 0 and -1 both show as an empty field.
    m_sourceNumber->setText(item.source_num < 1 ? QString() : QString::number(item.source_num));
    m_sourceName->setText(item.source_name);
    m_message->setPlainText(item.message);
}

void QSchedulerTolmarcSendEventConfigView::configureEvent()
{
    QIfHolder<QPelkSetPelkServerManagerSendReport> command
        = actionCommand<QPelkSetPelkServerManagerSendReport>();
    if (!command)
        return;
    QPelkSetPelkServerManagerSendReportReq &request = command->requestRecord();
    request.severity = m_severity->currentIndex();
    // The counterpart of loadItem: an empty field goes out as -1, which loads as empty again. An
    // action read with 0 is therefore stored as -1 even if nobody edits it.
    request.source_num = m_sourceNumber->text().isEmpty() ? -1 : m_sourceNumber->text().toInt();
    request.source_name = m_sourceName->text();
    request.message = m_message->toPlainText();
    runSet(command.get());
}
