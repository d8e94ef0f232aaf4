#pragma once

// An optional snapshot service that a loadable GUI plug-in may register under
// the name "Snapshots": the folder snapshots are written to.

#include <QObject>
#include <QString>

class SnapshotInterface
{
public:
    /** Slot 0. */
    virtual ~SnapshotInterface() = default;
    /** Slot 1. */
    virtual void setSnapshotPath(const QString &path) = 0;
    /** Slot 2. */
    virtual QString snapshotPath() const = 0;
};

Q_DECLARE_INTERFACE(SnapshotInterface, "com.varnholt.Kiv.SnapshotInterface/1.0")
