#pragma once

// Records of the person group.

#include "framework/iorecord.h"

// One person. lprStatus: 0 ignored, 1 authorized, 2 not authorized; other
// values travel unchanged (the console shows them as unknown).
struct QPersonInfo
{
    qint64 dbId = 0; // 0: not stored yet
    QString cardId;
    QString firstName;
    QString lastName;
    QString description;
    QByteArray image; // the bytes of an image file
    QString lprPlate;
    qint32 lprStatus = 0;
    QString exData;
};
Q_IO_RECORD(QPersonInfo, "person_messages", Q_IO_FIELD(dbId), Q_IO_FIELD(cardId),
    Q_IO_FIELD(firstName), Q_IO_FIELD(lastName), Q_IO_FIELD(description), Q_IO_FIELD(image),
    Q_IO_FIELD(lprPlate), Q_IO_FIELD(lprStatus), Q_IO_FIELD(exData))

struct QPersonListChangedNotifyData
{
};
Q_IO_EMPTY_RECORD(QPersonListChangedNotifyData, "person_messages")

struct QSetPersonImagesPathReq
{
    QString path;
};
Q_IO_RECORD(QSetPersonImagesPathReq, "person_messages", Q_IO_FIELD(path))

struct QSetPersonImagesPathRes
{
};
Q_IO_EMPTY_RECORD(QSetPersonImagesPathRes, "person_messages")

struct QGetPersonImagesPathReq
{
};
Q_IO_EMPTY_RECORD(QGetPersonImagesPathReq, "person_messages")

struct QGetPersonImagesPathRes
{
    QString path;
};
Q_IO_RECORD(QGetPersonImagesPathRes, "person_messages", Q_IO_FIELD(path))

// Adds the person (dbId 0) or changes it.
struct QSetPersonReq
{
    QPersonInfo person;
};
Q_IO_RECORD(QSetPersonReq, "person_messages", Q_IO_FIELD(person))

struct QSetPersonRes
{
    qint64 personId = 0;
};
Q_IO_RECORD(QSetPersonRes, "person_messages", Q_IO_FIELD(personId))

struct QDelPersonReq
{
    qint64 personId = 0;
};
Q_IO_RECORD(QDelPersonReq, "person_messages", Q_IO_FIELD(personId))

struct QDelPersonRes
{
};
Q_IO_EMPTY_RECORD(QDelPersonRes, "person_messages")

struct QGetPersonsReq
{
    bool images = false; // fill in each person's picture
};
Q_IO_RECORD(QGetPersonsReq, "person_messages", Q_IO_FIELD(images))

struct QGetPersonsRes
{
    QList<QPersonInfo> persons;
};
Q_IO_RECORD(QGetPersonsRes, "person_messages", Q_IO_FIELD(persons))

// One person's picture as GetPersonImages answers it.
struct QPersonImage
{
    qint64 personId = 0;
    QByteArray image; // the bytes of the picture file; empty without one
};
Q_IO_RECORD(QPersonImage, "person_messages", Q_IO_FIELD(personId), Q_IO_FIELD(image))

// The pictures of some persons, so that a list can be loaded without them
// and show each picture when its row comes into view.
struct QGetPersonImagesReq
{
    QList<qint64> personIds;
};
Q_IO_RECORD(QGetPersonImagesReq, "person_messages", Q_IO_FIELD(personIds))

// One entry per requested id, in the request's order, from the first on, as
// many as fit into one answer (at least one): the caller asks again for the
// ids that got no entry.
struct QGetPersonImagesRes
{
    QList<QPersonImage> images;
};
Q_IO_RECORD(QGetPersonImagesRes, "person_messages", Q_IO_FIELD(images))
