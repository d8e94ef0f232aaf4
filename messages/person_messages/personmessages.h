#pragma once

// The command and message types of the person group, in registration order;
// the records are those of personrecords.h. The server's persons object
// "object.persons" executes the commands and sends the notification.

#include "framework/iotype.h"
#include "messages/person_messages/personrecords.h"

Q_IO_MESSAGE(QPersonListChangedNotify, IfPersonListChangedNotify, "PersonListChangedNotify",
    QPersonListChangedNotifyData, "{E03A3DC1-30CC-408C-A8F3-D8FF538D6427}")
Q_IO_COMMAND(QSetPersonImagesPath, IfSetPersonImagesPath, "SetPersonImagesPath",
    QSetPersonImagesPathReq, QSetPersonImagesPathRes, "{42BA808E-20E7-4AE9-91FC-69146473C059}")
Q_IO_COMMAND(QGetPersonImagesPath, IfGetPersonImagesPath, "GetPersonImagesPath",
    QGetPersonImagesPathReq, QGetPersonImagesPathRes, "{44CF57BA-8B97-48B1-811C-0B05E95D7A9B}")
Q_IO_COMMAND(QSetPerson, IfSetPerson, "SetPerson", QSetPersonReq, QSetPersonRes,
    "{52229C41-9D52-42C3-A272-7A987F0F3928}")
Q_IO_COMMAND(QDelPerson, IfDelPerson, "DelPerson", QDelPersonReq, QDelPersonRes,
    "{A9112AF0-7E8C-404D-BA93-3A5978CC1AF5}")
Q_IO_COMMAND(QGetPersons, IfGetPersons, "GetPersons", QGetPersonsReq, QGetPersonsRes,
    "{B4DFEFE8-CB7A-4533-8A98-276BA1144662}")
// The pictures of the persons named by id; the lists load without pictures
// and fetch them with this as their rows come into view.
Q_IO_COMMAND(QGetPersonImages, IfGetPersonImages, "GetPersonImages", QGetPersonImagesReq,
    QGetPersonImagesRes, "{E55D6E1A-1925-47DC-A621-F069CBF9EBFD}")

// Registers the seven types in the order above; a type whose id or name is
// already registered keeps its first registration. Called by every program:
// TolmarcConfig from the persons client plug-in's initialisation, Brantry at
// start with its other groups, and Tolmarc when its persons plug-in
// initialises.
void registerPersonMessages(IfIoManager *registry);
