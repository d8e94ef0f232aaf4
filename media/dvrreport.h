#pragma once

// The periodic status report of a recorder, read from the XML text of a
// report event. A plain value.

#include <QString>

class QDvrReport
{
public:
    QDvrReport() = default;

    // Reads <report appUptime=.. sysUptime=.. recordTime=.. recordUsed=..
    // recordSize=..> and the text of its first <device> child. Returns false
    // and leaves the record unchanged when the text is not well-formed XML; a
    // document with another root returns true and changes nothing.
    bool parse(const QString &xml);
    // The same for the five figures alone (device stays as it is), without
    // building a document: for views that show many reports at once.
    bool parseFigures(const QString &xml);

    qint32 appUptime = 0;
    qint32 sysUptime = 0;
    qint32 recordUsed = 0; // percent, as the views show it
    qint32 recordSize = 0;
    qint32 recordTime = 0;
    QString device; // the <device> element as XML indented by one blank
};
