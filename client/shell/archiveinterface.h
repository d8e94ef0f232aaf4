#pragma once

// The shell's archive service as views and contexts see it: the archive
// players, by number from 0.

#include <QObject>
#include <QString>

class ArchivePlayerInterface
{
public:
    /** Slot 0. */
    virtual ~ArchivePlayerInterface() = default;
    /** Slot 1: the player's display name. */
    virtual QString name() = 0;
};

class ArchiveInterface
{
public:
    /** Slot 0. */
    virtual ~ArchiveInterface() = default;
    /** Slot 1. */
    virtual int playerCount() = 0;
    /** Slot 2: null for a negative number or one not below the count. */
    virtual ArchivePlayerInterface *player(int number) = 0;
};

Q_DECLARE_INTERFACE(ArchiveInterface, "com.varnholt.Kiv.ArchiveInterface/1.0")
