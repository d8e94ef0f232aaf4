/*
 * Turns each recorder tree operation into a typed command object: create makes it by interface id,
 * the operation fills its request, and send offers it to the recorder controller and then waits in
 * the command dialog. Operations that need the outcome hold the command themselves, while the
 * others go through sendNew, which drops the result. In the other direction, a callback
 * subscription turns the controller's change messages into a Qt signal. The recorder controller
 * pointer is fixed at construction and may be null.
 */
#include "client/widgets/dvrtreecontroller.h"

#include "client/shell/prompt.h"
#include "client/shell/widgethelpers.h"
#include "client/widgets/cmddialog.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/iomanager.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmd.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"

#include <QWidget>

QDvrTreeController::QDvrTreeController(
    const QConsoleServices &services, IfDvrController *recorders, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_recorders(recorders)
{
    // Without a recorder controller there is nothing to subscribe to, so m_callbacks stays null.
    // The object remains usable: send then takes its failure branch, and removeDvrAsking and
    // confirmAlarm return early.
    if (!m_recorders)
        return;
    m_callbacks = std::make_unique<QCoreCallback>(&m_services.taskScheduler());
    m_callbacks->connect(
        m_recorders->dvrChangedNotify(), this, &QDvrTreeController::onRecorderChanged);
}

// Defined here because the header only forward-declares QCoreCallback, and unique_ptr needs the
// complete type to delete it.
QDvrTreeController::~QDvrTreeController()
{
    // Ends the subscription before anything else goes.
    m_callbacks.reset();
}

void QDvrTreeController::onRecorderChanged(IfMsgBase *message, int)
{
    // The interface id must be checked first, as the static_cast below has no run-time check of
    // its own.
    if (!message || message->interfaceId() != IfDvrChanged::kId)
        return;
    const QDvrChangedData *data = qMsgData<QDvrChanged>(static_cast<IfMsg *>(message));
    if (data)
        emit dvrChanged(data->dvrId);
}

QWidget *QDvrTreeController::parentWidget() const
{
    QObject *owner = parent();
    // isWidgetType makes the static_cast valid. A parent that is not a widget gives null, and the
    // boxes then open without a parent.
    return owner && owner->isWidgetType() ? static_cast<QWidget *>(owner) : nullptr;
}

// Makes the object through the registry, then asks it for its command interface. The holder is
// empty when there is no registry or creation fails; callers notice this by testing the request
// pointer, not the holder.
QIfHolder<IfCmd> QDvrTreeController::create(const QIfId &id)
{
    IfIoManager *registry = m_services.app().ioManager();
    QIfHolder<IfMsgBase> created;
    if (!registry || !registry->createById(id, created.slot()))
        return {};
    return created.query<IfCmd>();
}

bool QDvrTreeController::send(IfCmd *command, const QString &failure, bool quiet)
{
    // The controller must accept the command before the dialog waits on it. The quiet flag affects
    // only the refusal branch below; the dialog gets the failure text either way.
    if (m_recorders && m_recorders->request(command))
        return QCmdDialog::runCommand(command, parentWidget(), &m_services.appLog(), failure);
    if (!quiet)
        QPrompt::warning(parentWidget(), tr("Warning!"), failure, QMessageBox::Ok);
    return false;
}

bool QDvrTreeController::addDvr(const QString &groupId, const QDvrInfo &dvr)
{
    QIfHolder<IfCmd> command = create(IfDvrAdd::kId);
    QDvrAddReq *request = qCmdRequest<QDvrAdd>(command.get());
    // No command could be made, so this returns false without any box; the failure text belongs to
    // send.
    if (!request)
        return false;
    request->groupId = groupId;
    request->dvr = dvr;
    return send(command.get(), tr("Unable to add DVR!"));
}

bool QDvrTreeController::configureDvr(const QTmServerAccount &account, QDvrInfo &dvr)
{
    // The record is left untouched here, so dvrId and schema keep the caller's values.
    if (dvr.type == 1)
        return true;
    QIfHolder<IfCmd> command = create(IfTmConfigureDvr::kId);
    QTmConfigureDvrReq *request = qCmdRequest<QTmConfigureDvr>(command.get());
    if (!request)
        return false;
    request->address = dvr.address;
    // The command addresses the port after the recorded one, so a record with 5000 uses 5001.
    // unconfigureDvr has to apply the same offset to reach the same endpoint.
    request->port = dvr.port + 1;
    request->login = dvr.adminLogin;
    request->password = dvr.adminPassword;
    request->binEnabled = true;
    request->binServer = account;
    // Widened before multiplying so the product is computed in 64 bits: 5 gives 300000, and 40000
    // gives 2400000000, which a 32-bit int cannot hold.
    request->reportsInterval = qint64(dvr.reportInterval) * 60000;
    if (!send(command.get(), tr("Unable to configure DVR!")))
        return false;
    // Read only after send has succeeded and while the holder still keeps the command. The record
    // is written last, so a failure on any path leaves it unchanged.
    const QTmConfigureDvrRes *response = qCmdResponse<QTmConfigureDvr>(command.get());
    if (!response)
        return false;
    dvr.dvrId = response->dvrId;
    dvr.schema = response->schema;
    return true;
}

bool QDvrTreeController::unconfigureDvr(const QDvrInfo &dvr)
{
    QIfHolder<IfCmd> command = create(IfTmConfigureDvr::kId);
    QTmConfigureDvrReq *request = qCmdRequest<QTmConfigureDvr>(command.get());
    if (!request)
        return false;
    request->address = dvr.address;
    request->port = dvr.port + 1;
    request->login = dvr.adminLogin;
    request->password = dvr.adminPassword;
    request->binEnabled = false;
    // Quiet, because removeDvrAsking follows a failure with its own question.
    return send(command.get(), QStringLiteral("DEFAULT_MESSAGE"), true);
}

template <class Message, class Fill>
void QDvrTreeController::sendNew(const QIfId &id, Fill fill, const QString &failure, bool quiet)
{
    QIfHolder<IfCmd> command = create(id);
    if (auto *request = qCmdRequest<Message>(command.get())) {
        // The fill runs before sendNew returns, so the callers' lambdas can capture their
        // arguments by reference. It is skipped when no request exists.
        fill(*request);
        send(command.get(), failure, quiet);
    }
}

void QDvrTreeController::updateDvr(const QDvrSetData &data)
{
    sendNew<QDvrSet>(
        IfDvrSet::kId, [&](QDvrSetReq &request) { request.data = data; },
        tr("Unable to update DVR!"));
}

void QDvrTreeController::removeDvr(const QString &dvrId)
{
    sendNew<QDvrDel>(
        IfDvrDel::kId, [&](QDvrDelReq &request) { request.dvrId = dvrId; },
        tr("Unable to remove DVR!"));
}

void QDvrTreeController::removeDvrAsking(const QString &dvrId, const QString &text)
{
    if (!m_recorders)
        return;
    QWidget *parent = parentWidget();
    // Plain text keeps a recorder name that contains markup from being rendered as such. Any
    // answer other than Yes, including closing the box, ends the removal.
    if (QPrompt::message(QMessageBox::Question, parent, tr("Remove DVR"),
            tr("Do you really want to remove DVR: %1?").arg(text),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, Qt::PlainText)
        != QMessageBox::Yes)
        return;
    const QDvrInfo dvr = m_recorders->dvrInfo(dvrId);
    // The order of the conditions carries the logic: type 0 is unconfigured first, and the second
    // question appears only if that fails. Other types, and a successful unconfigure, go straight
    // on to the removal.
    if (dvr.type == 0 && !unconfigureDvr(dvr)
        && QPrompt::question(parent, tr("Remove DVR"),
               tr("Can't connect to DVR. You will have to change its configuration manually. Do "
                  "you still want to remove this DVR?"))
            != QMessageBox::Yes)
        return;
    removeDvr(dvrId);
}

void QDvrTreeController::addGroup(const QString &parentId, const QString &name)
{
    sendNew<QDvrAddGroup>(
        IfDvrAddGroup::kId,
        [&](QDvrAddGroupReq &request) {
            // The new group's id is made on the client, with the "group." prefix, rather than read
            // from an answer.
            request.groupId = createUniqueName(QStringLiteral("group."));
            request.parentId = parentId;
            request.name = name;
        },
        tr("Unable to add group: %1!").arg(name));
}

void QDvrTreeController::renameGroup(const QString &groupId, const QString &name)
{
    sendNew<QDvrSetGroupName>(
        IfDvrSetGroupName::kId,
        [&](QDvrSetGroupNameReq &request) {
            request.groupId = groupId;
            request.name = name;
        },
        tr("Unable to change group name!"));
}

void QDvrTreeController::removeGroup(const QString &groupId)
{
    sendNew<QDvrDelGroup>(
        IfDvrDelGroup::kId, [&](QDvrDelGroupReq &request) { request.groupId = groupId; },
        tr("Unable to remove group!"));
}

void QDvrTreeController::moveItem(const QString &itemId, const QString &newParentId)
{
    sendNew<QDvrMove>(
        IfDvrMove::kId,
        [&](QDvrMoveReq &request) {
            request.itemId = itemId;
            request.newParentId = newParentId;
        },
        QStringLiteral("DEFAULT_MESSAGE"), true);
}

void QDvrTreeController::confirmAlarm(const QString &dvrId)
{
    if (!m_recorders)
        return;
    QIfHolder<IfCmd> command = create(IfDvrConfirmAlarm::kId);
    QDvrConfirmAlarmReq *request = qCmdRequest<QDvrConfirmAlarm>(command.get());
    if (!request)
        return;
    request->dvrId = dvrId;
    // Bypasses send, so neither the command dialog nor the refusal warning appears, and the
    // returned result is not used.
    m_recorders->request(command.get());
}
