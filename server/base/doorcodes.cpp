/*
 * Turns the text names in door events into integer codes, and denial reasons into translated user
 * text, by searching small constant tables from top to bottom. Three of the functions share one
 * exact-name lookup and differ in table and fallback code, while the door state search also checks
 * how the topic ends. The tables are never changed, so calls can come in any order.
 */
#include "server/base/doorcodes.h"

#include <QCoreApplication>

namespace {

struct NameCode
{
    const char *name;
    int code;
};

// The fallback comes from the caller because each table has its own: 0 beside modes 1 to 7, 10
// beside alarms 11 and 12, 20 beside physical states 21 to 23.
int lookup(const NameCode *table, int count, const QString &name, int otherCode)
{
    for (int i = 0; i < count; ++i) {
        if (name == QLatin1String(table[i].name))
            return table[i].code;
    }
    return otherCode;
}

const NameCode kModes[] = {{"Locked", 1}, {"Unlocked", 2}, {"Accessed", 3}, {"Blocked", 4},
    {"LockedDown", 5}, {"LockedOpen", 6}, {"DoubleLocked", 7}};
const NameCode kAlarms[] = {{"DoorForcedOpen", 11}, {"DoorOpenTooLong", 12}};
const NameCode kPhysicalStates[] = {{"Open", 21}, {"Closed", 22}, {"Fault", 23}};

// Tried in this order for one value: "DoubleLockPhysicalState" comes before
// "LockPhysicalState", which it also ends with. A null topic end matches any.
struct StateRow
{
    const char *value;
    const char *topicEnd;
    int code;
};

const StateRow kStateRows[] = {
    {"Normal", "DoorWarning", 58},
    {"Unknown", "DoubleLockPhysicalState", 54},
    {"Unknown", "LockPhysicalState", 50},
    {"Unknown", "DoorTamper", 60},
    {"Unknown", "DoorFault", 63},
    {"Open", "DoubleLockPhysicalState", 55},
    {"Open", "LockPhysicalState", 51},
    {"Closed", "DoubleLockPhysicalState", 56},
    {"Closed", "LockPhysicalState", 52},
    {"Fault", "DoubleLockPhysicalState", 57},
    {"Fault", "LockPhysicalState", 53},
    {"DoorOpenTooLongWarn", nullptr, 59},
    {"NotInTamper", nullptr, 61},
    {"TamperDetected", nullptr, 62},
    {"NotInFault", nullptr, 64},
    {"FaultDetected", nullptr, 65},
};

struct ReasonText
{
    const char *reason;
    const char *text;
};

// QT_TRANSLATE_NOOP only marks the text for the translation tools; the translation is looked up
// when credentialDenyReasonText runs, so the context "DoorCodes" must be the same in both places.
const ReasonText kDenyReasons[] = {
    {"CredentialNotEnabled", QT_TRANSLATE_NOOP("DoorCodes", "Credential not enabled")},
    {"CredentialNotActive", QT_TRANSLATE_NOOP("DoorCodes", "Credential not active")},
    {"CredentialExpired", QT_TRANSLATE_NOOP("DoorCodes", "Credential expired")},
    {"InvalidPIN", QT_TRANSLATE_NOOP("DoorCodes", "Invalid PIN")},
    {"NotPermittedAtThisTime", QT_TRANSLATE_NOOP("DoorCodes", "Not permitted at this time")},
    {"Unauthorized", QT_TRANSLATE_NOOP("DoorCodes", "Unauthorized")},
    {"Other", QT_TRANSLATE_NOOP("DoorCodes", "Other")},
};

} // namespace

int doorModeFromOnvif(const QString &mode)
{
    return lookup(kModes, int(std::size(kModes)), mode, 0);
}

int doorAlarmFromOnvif(const QString &alarm)
{
    return lookup(kAlarms, int(std::size(kAlarms)), alarm, 10);
}

int doorPhysicalStateFromOnvif(const QString &state)
{
    return lookup(kPhysicalStates, int(std::size(kPhysicalStates)), state, 20);
}

int doorStateEventCode(const QString &topic, const QString &value)
{
    // A row whose value fits but whose topic end does not is passed over and the search goes on:
    // "Open" with a topic ending in "DoubleLockPhysicalState" gives 55, with one ending in
    // "DoorTamper" it gives -1.
    for (const StateRow &row : kStateRows) {
        if (value != QLatin1String(row.value))
            continue;
        if (!row.topicEnd || topic.endsWith(QLatin1String(row.topicEnd), Qt::CaseSensitive))
            return row.code;
    }
    return -1;
}

QString credentialDenyReasonText(const QString &reason)
{
    for (const ReasonText &row : kDenyReasons) {
        if (reason == QLatin1String(row.reason))
            return QCoreApplication::translate("DoorCodes", row.text);
    }
    return QString();
}
