#pragma once

// The console's cached copy of a server's person records, as the views that
// show door events see it, and the persons plug-in object that hands it out.
// A view finds the plug-in object by the name "Persons" through the shell's
// plug-in manager and casts it to PersonsPluginInterface.
//
// GUI thread only.

#include "messages/person_messages/personrecords.h"

#include <QList>
#include <QObject>

class QWidget;

class PersonControllerInterface
{
public:
    /** Slot 0. */
    virtual ~PersonControllerInterface() = default;
    /** Slot 1: whether the cache holds the id. */
    virtual bool containsPerson(qint64 dbId) = 0;
    /** Slot 2: a copy of the cached record, or a cleared record. */
    virtual QPersonInfo person(qint64 dbId) = 0;
    /** Slot 3: copies of every cached record, ascending dbId. */
    virtual QList<QPersonInfo> persons() = 0;
    /** Slot 4: edits the record in a modal dialog and stores it; the id the
        server stored it under, or 0. */
    virtual qint64 editPerson(QWidget *parent, const QPersonInfo &person) = 0;
    /** Slot 5: the person's picture (the bytes of its file), empty without
        one. The cached records may come without pictures: this one may ask
        the server and wait briefly. */
    virtual QByteArray personImage(qint64 dbId) { return person(dbId).image; }
};

class PersonsPluginInterface
{
public:
    /** Slot 0. */
    virtual ~PersonsPluginInterface() = default;
    /** Slot 1: null before initialize and after unregister. */
    virtual PersonControllerInterface *personController() = 0;
};

Q_DECLARE_INTERFACE(PersonControllerInterface, "com.varnholt.Kiv.PersonControllerInterface/1.0")
Q_DECLARE_INTERFACE(PersonsPluginInterface, "com.varnholt.Kiv.PersonsPluginInterface/1.0")
