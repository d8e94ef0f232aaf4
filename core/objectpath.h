#pragma once

#include <QString>

// Texts that address objects in the object manager.
//
// An object path is an object name and an owner joined by "..", for example
// "object.dvrs..tolmarc". A channel path addresses one channel of a device:
// "video..live..0..tolmarc..3" (group key, "live" or "arch", archive number,
// device id, channel number). Both are plain values, usable from any thread.

struct QObjectPath
{
    QString objectName;
    QString ownerName;

    QObjectPath() = default;
    QObjectPath(QString object, QString owner)
        : objectName(std::move(object))
        , ownerName(std::move(owner))
    { }
    // Splits the text at ".."; anything but exactly two parts gives an empty,
    // invalid record.
    explicit QObjectPath(const QString &text) { *this = fromString(text); }

    bool isValid() const { return !objectName.isEmpty() && !ownerName.isEmpty(); }
    // "%1..%2" of the two texts; empty when the object name is empty.
    QString toString() const;
    static QObjectPath fromString(const QString &text);

    bool operator==(const QObjectPath &o) const
    {
        return objectName == o.objectName && ownerName == o.ownerName;
    }
    bool operator!=(const QObjectPath &o) const { return !(*this == o); }
};

struct QChannelPath
{
    enum Archive { Live = 0, Arch = 1 };

    QString groupKey;
    int archive = Live;
    int archiveNumber = 0;
    QString deviceId;
    int channelNumber = 0;

    QChannelPath() = default;
    QChannelPath(QString group, int archiveFlag, int archiveNo, QString device, int channel)
        : groupKey(std::move(group))
        , archive(archiveFlag)
        , archiveNumber(archiveNo)
        , deviceId(std::move(device))
        , channelNumber(channel)
    { }

    bool isValid() const
    {
        return !groupKey.isEmpty() && !deviceId.isEmpty() && archiveNumber >= 0
            && channelNumber >= 0;
    }
    bool isArchive() const { return archive == Arch; }
    // "%1..%2..%3..%4..%5": group key, "live" or "arch", the two numbers in decimal.
    QString toString() const;
    // Exactly five ".."-separated parts, else a default (invalid) record. The
    // second part reads as archive only when it is "arch". A number part that
    // is not a decimal number reads as -1, which makes the record invalid.
    static QChannelPath fromString(const QString &text);

    bool operator==(const QChannelPath &o) const
    {
        return groupKey == o.groupKey && archive == o.archive && archiveNumber == o.archiveNumber
            && deviceId == o.deviceId && channelNumber == o.channelNumber;
    }
    bool operator!=(const QChannelPath &o) const { return !(*this == o); }
};

// Joins the object name, ".." and the owner; the name alone when the owner is empty.
QString objectPathString(const QString &objectName, const QString &owner);

// Fixed objects of the local archive of an owner.
QString localArchiveStatusObjectName(const QString &owner);
QString localArchiveStorageObjectName(const QString &owner);

// True when the name holds only A-Z, a-z, 0-9, "." and "_" (the empty name
// qualifies). Only such names are registered in the object manager.
bool isValidObjectName(const QString &name);
