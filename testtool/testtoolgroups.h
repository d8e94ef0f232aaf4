#pragma once

// The message groups that the HTTP API test tool knows: the registry of its
// application object can create every command and message type that the
// server may answer, except those of the alarm-panel group, which this
// program leaves out.

#include <QList>
#include <QString>

struct IfIoManager;

inline constexpr const char *kBrantryApplicationName = "Brantry";
inline constexpr const char *kBrantryOrganizationName = "Varnholtsystems";

// The registration functions of the groups, in the order the program calls
// them, with each group's name.
struct QTestToolGroup
{
    const char *name;
    void (*registerGroup)(IfIoManager *registry);
};
QList<QTestToolGroup> testToolGroups();

// Registers every group of testToolGroups() in that order. Groups already in
// the registry (the framework's own two) are refused there and stay as they
// are. Null registry: nothing happens.
void registerTestToolMessages(IfIoManager *registry);
