#pragma once

// The persons plug-in object "Persons" as the door views see it: its
// controller holds the records the test puts in, in ascending id order.

#include "client/shell/personcontrollerinterface.h"

#include <QMap>
#include <QObject>

namespace tolmarc::test {

class StandInPersons : public QObject,
                       public PersonsPluginInterface,
                       public PersonControllerInterface
{
    Q_OBJECT
    Q_INTERFACES(PersonsPluginInterface PersonControllerInterface)

public:
    PersonControllerInterface *personController() override { return this; }
    bool containsPerson(qint64 id) override { return records.contains(id); }
    QPersonInfo person(qint64 id) override { return records.value(id); }
    QList<QPersonInfo> persons() override { return records.values(); }
    qint64 editPerson(QWidget *, const QPersonInfo &) override { return 0; }
    QMap<qint64, QPersonInfo> records;

signals:
    void personListChanged();
};

} // namespace tolmarc::test
