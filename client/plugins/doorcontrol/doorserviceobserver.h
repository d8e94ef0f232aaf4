#pragma once

// Serves one local door object of the console: the door listener creates
// it, registers its command handlers ("DoorSetMode", "DoorSetLayout") and
// attaches it to the door's channel path; the states it learns from the
// server go into the door object through the setters, which store them and
// notify the door's subscribers. Without an attached door the setters drop
// their value.
//
// Threads: commands are handled on the task queue given (the GUI thread's);
// the setters run on the caller's thread.

#include "core/objectproxyobserver.h"

#include <QList>
#include <QString>

class QDoorServiceObserver : public QObjectProxyObserver
{
public:
    // name: the server's device description name; number: the door's.
    QDoorServiceObserver(IfTaskQueue *queue, const QString &name, int number);
    ~QDoorServiceObserver() override;

    void setName(const QString &name);
    void setLayout(const QString &layout);
    void setAlarmState(int state);
    void setAccessState(int state);
    void setPhysicalState(int state);
    void setMode(int mode);
    void setSupportedActions(const QList<int> &modes);
};
