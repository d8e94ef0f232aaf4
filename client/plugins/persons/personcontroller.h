#pragma once

// The console's shared copy of a server's person records, keyed by database
// id. It follows the connection: on connect it finds the server's persons
// object ("object.persons" of its owner), loads the whole list without
// pictures (all pictures together do not fit one answer beyond a few dozen
// persons) and reloads it on every "PersonListChangedNotify", emitting
// personListChanged() after each successful load. A load that fails or takes
// longer than the load time-out leaves the last list. A disconnect keeps the
// list and releases the object. editPerson edits one record in the person
// dialog and stores it with "SetPerson"; the cache follows the server's
// notification, never the edit. personImage asks the server for one
// picture ("GetPersonImages") the first time it is wanted after a load and
// keeps it until the next load.
//
// GUI thread only: notifications are queued onto the shell's task scheduler
// and a load blocks the GUI thread for at most the load time-out.

#include "client/shell/consoleservices.h"
#include "client/shell/personcontrollerinterface.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QMap>
#include <QObject>

#include <memory>

class KivInterface;
class QCoreCallback;
struct IfMsgBase;
struct IfObjectProxy;

class QPersonController : public QObject, public PersonControllerInterface
{
    Q_OBJECT
    Q_INTERFACES(PersonControllerInterface)

public:
    static constexpr int kLoadTimeoutMs = 5000;
    // The longest wait for one picture.
    static constexpr int kImageTimeoutMs = 2000;

    QPersonController(
        const QConsoleServices &services, const QString &owner, QObject *parent = nullptr);
    ~QPersonController() override;

    bool containsPerson(qint64 dbId) override;
    QPersonInfo person(qint64 dbId) override;
    QList<QPersonInfo> persons() override;
    qint64 editPerson(QWidget *parent, const QPersonInfo &person) override;
    QByteArray personImage(qint64 dbId) override;

    bool isBound() const { return bool(m_persons); }
    void setLoadTimeout(int ms) { m_loadTimeoutMs = ms; }

signals:
    void personListChanged();

public slots:
    void onConnectionStateChanged(bool connected);

protected:
    // Runs the dialog on a copy of the record; true with the edited record
    // after Accepted.
    virtual bool runEditDialog(QWidget *parent, QPersonInfo &person);

private:
    void bind();
    void unbind();
    void loadPersons();
    void onPersonsMessage(IfMsgBase *message, int code);

    const QConsoleServices m_services;
    const QString m_owner;
    QIfHolder<IfObjectProxy> m_persons;
    QMap<qint64, QPersonInfo> m_cache;
    QHash<qint64, QByteArray> m_images; // pictures fetched since the last load
    int m_loadTimeoutMs = kLoadTimeoutMs;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
