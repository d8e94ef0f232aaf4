/*
 * Pins down how door state names, event topics and deny reasons turn into numeric codes and
 * display texts. The tests walk tables of inputs and results, including near misses such as a
 * wrong letter case, which must give the default, -1 or an empty text. A change to a mapping has
 * to be made in its table here too.
 */
#include "server/base/doorcodes.h"

#include <gtest/gtest.h>

namespace {

TEST(DoorCodes, NamesMapToTheirCodesAndOthersToTheDefault)
{
    struct Row
    {
        // The function is part of the row, so three mappings with the same signature share one
        // table and one loop.
        int (*fn)(const QString &);
        const char *name;
        int code;
    };
    // Matching is case-sensitive: "Locked" gives 1 but "locked" gives 0, and "Open" gives 21 but
    // "open" gives 20.
    const Row rows[] = {
        {doorModeFromOnvif, "Locked", 1},
        {doorModeFromOnvif, "Unlocked", 2},
        {doorModeFromOnvif, "Accessed", 3},
        {doorModeFromOnvif, "Blocked", 4},
        {doorModeFromOnvif, "LockedDown", 5},
        {doorModeFromOnvif, "LockedOpen", 6},
        {doorModeFromOnvif, "DoubleLocked", 7},
        {doorModeFromOnvif, "locked", 0},
        {doorModeFromOnvif, "", 0},
        {doorAlarmFromOnvif, "DoorForcedOpen", 11},
        {doorAlarmFromOnvif, "DoorOpenTooLong", 12},
        {doorAlarmFromOnvif, "Normal", 10},
        {doorPhysicalStateFromOnvif, "Open", 21},
        {doorPhysicalStateFromOnvif, "Closed", 22},
        {doorPhysicalStateFromOnvif, "Fault", 23},
        {doorPhysicalStateFromOnvif, "open", 20},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.fn(QString::fromLatin1(row.name)), row.code) << row.name;
}

TEST(DoorCodes, StateEventCodeMatchesTheTopicEndAndTheValue)
{
    const QString prefix = QStringLiteral("tns1:Door/State/");
    struct Row
    {
        const char *topicEnd;
        const char *value;
        int code;
    };
    // "DoubleLockPhysicalState" itself ends with "LockPhysicalState", so a match on the topic's
    // end must tell the two apart: with "Open" the longer gives 55, the shorter 51. Values such as
    // "TamperDetected" decide the code even with an unrelated topic end like "x".
    const Row rows[] = {
        {"DoorWarning", "Normal", 58},
        {"DoorAlarm", "Normal", -1},
        {"DoubleLockPhysicalState", "Unknown", 54},
        {"LockPhysicalState", "Unknown", 50},
        {"DoorTamper", "Unknown", 60},
        {"DoorFault", "Unknown", 63},
        {"DoubleLockPhysicalState", "Open", 55},
        {"LockPhysicalState", "Open", 51},
        {"DoubleLockPhysicalState", "Closed", 56},
        {"LockPhysicalState", "Closed", 52},
        {"DoubleLockPhysicalState", "Fault", 57},
        {"LockPhysicalState", "Fault", 53},
        {"anything", "DoorOpenTooLongWarn", 59},
        {"", "NotInTamper", 61},
        {"x", "TamperDetected", 62},
        {"x", "NotInFault", 64},
        {"x", "FaultDetected", 65},
        {"LockPhysicalStateX", "Open", -1},
        {"lockphysicalstate", "Open", -1},
        {"LockPhysicalState", "open", -1},
        {"DoorMode", "Locked", -1},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(
            doorStateEventCode(prefix + QLatin1String(row.topicEnd), QLatin1String(row.value)),
            row.code)
            << row.topicEnd << " / " << row.value;
    }
}

TEST(DoorCodes, DenyReasonTexts)
{
    // A reason without a text gives an empty string, not the reason itself; "Other" is known,
    // "other" is not.
    const std::pair<const char *, const char *> rows[] = {
        {"CredentialNotEnabled", "Credential not enabled"},
        {"CredentialNotActive", "Credential not active"},
        {"CredentialExpired", "Credential expired"},
        {"InvalidPIN", "Invalid PIN"},
        {"NotPermittedAtThisTime", "Not permitted at this time"},
        {"Unauthorized", "Unauthorized"},
        {"Other", "Other"},
        {"AntipassbackViolation", ""},
        {"other", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(credentialDenyReasonText(QLatin1String(row.first)), QLatin1String(row.second))
            << row.first;
}

} // namespace
