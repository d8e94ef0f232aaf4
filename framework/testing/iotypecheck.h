#pragma once

// Checks shared by the tests of every message group: a group's registration
// gives exactly the expected table of types, and every type is created by id
// and by name and round-trips in binary and in both XML modes.

#include "core/ifid.h"

#include <QList>
#include <QString>

struct IfIoManager;
struct IfMsgBase;

namespace tolmarc::test {

struct IoTypeRow
{
    const char *name;  // the registered name, exactly
    QIfId id;
    bool isCommand;
};

// The binary and XML bodies of one created type, for golden comparisons.
struct IoTypeBodies
{
    QByteArray request;    // data for a message
    QByteArray response;   // empty for a message
    QString requestXml;    // data for a message, plain mode
    QString responseXml;
    QString requestXmlNs;  // namespace mode
    QString responseXmlNs;
};

IoTypeBodies ioTypeBodies(IfMsgBase *type);

// Adds a GoogleTest failure for every difference; returns whether all held:
// the registry's names equal the table's (as a set), and for every row the
// type is created by id and by name with that name, id and kind, and a new
// instance round-trips in binary and in plain and namespace XML.
bool checkRegisteredTypes(IfIoManager &registry, const QList<IoTypeRow> &rows);

// Reads the bodies of `bodies` into a new instance of the type and compares
// what it writes back. Used by checkRegisteredTypes and by tests that fill
// records first.
bool checkRoundTrip(IfIoManager &registry, IfMsgBase *filled);

} // namespace tolmarc::test
