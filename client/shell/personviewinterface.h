#pragma once

// The one-person panel "PersonView" as the views that embed it see it: they
// create it by name through the view manager and fill it.
//
// GUI thread only.

#include "messages/person_messages/personrecords.h"

#include <QObject>
#include <QPixmap>
#include <QString>

class PersonViewInterface
{
public:
    /** Slot 0. */
    virtual ~PersonViewInterface() = default;
    /** Slot 1: binds to the persons object of the owner. */
    virtual void setOwner(const QString &owner) = 0;
    /** Slot 2: shows the record and keeps a copy of it. */
    virtual void setPerson(const QPersonInfo &person) = 0;
    /** Slot 3. */
    virtual void setName(const QString &text) = 0;
    /** Slot 4: "ID: %1"; hidden when empty. */
    virtual void setCardId(const QString &text) = 0;
    /** Slot 5. */
    virtual void setDescription(const QString &text) = 0;
    /** Slot 6: scaled to fit 120 by 120. */
    virtual void setImage(const QPixmap &image) = 0;
};

Q_DECLARE_INTERFACE(PersonViewInterface, "com.varnholt.Kiv.PersonViewInterface/1.0")
