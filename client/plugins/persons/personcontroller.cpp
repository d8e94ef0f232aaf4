/*
 * Mirrors the server's person list in a map and answers lookups from it without asking the server.
 * The connection's signal drives bind() and unbind(); bind() loads once and then subscribes, and
 * from there a change notification leads back to loadPersons(). Pictures take a separate path,
 * fetched singly by personImage() and dropped with the list they belong to. An edit goes out as a
 * command and leaves the map alone.
 */
#include "client/plugins/persons/personcontroller.h"

#include "client/plugins/persons/personeditdialog.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "framework/cmdwait.h"
#include "messages/person_messages/personmessages.h"

QPersonController::QPersonController(
    const QConsoleServices &services, const QString &owner, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_owner(owner)
{
    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    // The connection interface is reached as a QObject by a cast, so its signal is connected by
    // name; a connection that is no QObject is simply not followed.
    if (auto *connection = dynamic_cast<QObject *>(&services.connection()))
        connect(connection, SIGNAL(connectionStateChanged(bool)), this,
            SLOT(onConnectionStateChanged(bool)));
}

QPersonController::~QPersonController()
{
    m_callbacks.reset();
}

bool QPersonController::containsPerson(qint64 dbId)
{
    return m_cache.contains(dbId);
}

QPersonInfo QPersonController::person(qint64 dbId)
{
    // An unknown id gives a default-constructed record, so ask containsPerson() to tell the two
    // apart.
    return m_cache.value(dbId);
}

QList<QPersonInfo> QPersonController::persons()
{
    return m_cache.values();
}

void QPersonController::onConnectionStateChanged(bool connected)
{
    if (connected)
        bind();
    else
        unbind();
}

void QPersonController::bind()
{
    // A second "connected" while bound must not load and subscribe again.
    if (m_persons)
        return;
    IfApp *app = &m_services.app();
    IfObjectManager *objects = app->objectManager();
    if (!objects)
        return;
    m_persons = objects->object<IfObjectProxy>(QStringLiteral("object.persons..") + m_owner);
    if (!m_persons)
        return;
    loadPersons();
    m_callbacks->connect(m_persons->messageNotify(), this, &QPersonController::onPersonsMessage);
}

void QPersonController::unbind()
{
    // The subscription ends before the object it listens to is released.
    m_callbacks->clear();
    m_persons = QIfHolder<IfObjectProxy>();
}

void QPersonController::loadPersons()
{
    if (!m_persons)
        return;
    QIfHolder<IfGetPersons> command = qCreateCommand<IfGetPersons>(m_services.app());
    if (!command)
        return;
    // The pictures come one by one when wanted (personImage).
    qCmdRequest<QGetPersons>(command.get())->images = false;
    m_persons->request(command.get());
    IfApp *app = &m_services.app();
    if (!waitForCmd(command.get(), app->log(), m_loadTimeoutMs)) {
        command->cancel();
        return;
    }
    // The wait ends with any answer; a failed one keeps the list.
    if (!command->isSucceeded())
        return;
    // The new map is built aside and swapped in whole, so the early returns above leave the old
    // one untouched. If an id comes twice, the later record wins.
    QMap<qint64, QPersonInfo> loaded;
    for (const QPersonInfo &record : qCmdResponse<QGetPersons>(command.get())->persons)
        loaded.insert(record.dbId, record);
    m_cache.swap(loaded);
    // Kept pictures may be out of date after a change, so they go before the signal lets listeners
    // ask for new ones.
    m_images.clear();
    emit personListChanged();
}

void QPersonController::onPersonsMessage(IfMsgBase *message, int)
{
    if (message && !message->isCommand()
        && message->interfaceId() == IfPersonListChangedNotify::kId)
        loadPersons();
}

bool QPersonController::runEditDialog(QWidget *parent, QPersonInfo &person)
{
    QPersonEditDialog dialog(person, parent);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return false;
    person = dialog.person();
    return true;
}

qint64 QPersonController::editPerson(QWidget *parent, const QPersonInfo &person)
{
    if (!m_persons)
        return 0;
    // The dialog's event loop may unbind the controller: keep the object.
    QIfHolder<IfObjectProxy> target = m_persons;
    QPersonInfo edited = person;
    if (!runEditDialog(parent, edited))
        return 0;
    QIfHolder<IfSetPerson> command = qCreateCommand<IfSetPerson>(m_services.app());
    if (!command)
        return 0;
    // These three fields come from the caller's record whatever runEditDialog() returned, so an
    // edit cannot move to another person or lose the extra data.
    edited.dbId = person.dbId;
    edited.cardId = person.cardId;
    edited.exData = person.exData;
    qCmdRequest<QSetPerson>(command.get())->person = edited;
    target->request(command.get());
    // A cancelled dialog, a missing command and a failed one look alike to the caller: each gives
    // 0.
    if (!QCmdDialog::runCommand(
            command.get(), parent, &m_services.appLog(), tr("Unable to change person data!")))
        return 0;
    return qCmdResponse<QSetPerson>(command.get())->personId;
}

QByteArray QPersonController::personImage(qint64 dbId)
{
    if (!m_persons || !m_cache.contains(dbId))
        return QByteArray();
    // The lookup is by iterator because an empty picture is a kept answer too: a person without
    // one is asked for once per load, not on each call.
    const auto kept = m_images.constFind(dbId);
    if (kept != m_images.constEnd())
        return kept.value();
    QIfHolder<IfGetPersonImages> command = qCreateCommand<IfGetPersonImages>(m_services.app());
    if (!command)
        return QByteArray();
    qCmdRequest<QGetPersonImages>(command.get())->personIds = {dbId};
    m_persons->request(command.get());
    IfApp *app = &m_services.app();
    if (!waitForCmd(command.get(), app->log(), kImageTimeoutMs)) {
        command->cancel();
        return QByteArray();
    }
    const QList<QPersonImage> &images = qCmdResponse<QGetPersonImages>(command.get())->images;
    // The answer counts only if its first picture bears the id asked for. Failures are not kept,
    // so the next call asks again.
    if (!command->isSucceeded() || images.isEmpty() || images.first().personId != dbId)
        return QByteArray();
    m_images.insert(dbId, images.first().image);
    return images.first().image;
}
