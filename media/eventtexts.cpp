/*
 * Maps numeric codes to translated texts through constant tables, one per kind of code, which a
 * shared linear search reads. Door state codes have separate ranges, so a single number is enough
 * to find its table, and a second set of functions sorts the same codes into groups for display. A
 * new door code therefore has to be entered in its table, in the range test of the general lookup
 * and in the list of its group; otherwise it has no text there or is not offered.
 */
#include "media/eventtexts.h"

#include <QObject>
#include <QString>

namespace {

// The text is the untranslated source string, a literal that lives as long as the program, so the
// plain pointer is enough.
struct CodeText
{
    int code;
    const char *text;
};

// The texts are marked for the translation tools and translated on each call,
// so a language switch takes effect at once.
template <size_t N> QString lookup(const CodeText (&table)[N], int code)
{
    // The size comes from the array itself, so a table can grow without a count to maintain. The
    // code is compared by value, not used as an index, which permits gaps; with a duplicate code
    // the first entry wins.
    for (const CodeText &entry : table) {
        // tr searches the context "QObject", so the table entries must be marked with that same
        // context or their translations would not be found.
        if (entry.code == code)
            return QObject::tr(entry.text);
    }
    return QString();
}

// These numbers are separate from the door codes although they overlap: 30 is a lost video signal
// here and a changed door configuration in the door tables. The caller has to know which kind of
// code it holds.
const CodeText kDvrEventTypes[] = {
    {1, QT_TRANSLATE_NOOP("QObject", "Configuration modified")},
    {2, QT_TRANSLATE_NOOP("QObject", "System error")},
    {3, QT_TRANSLATE_NOOP("QObject", "System event")},
    {10, QT_TRANSLATE_NOOP("QObject", "DVR report")},
    {11, QT_TRANSLATE_NOOP("QObject", "System running")},
    {12, QT_TRANSLATE_NOOP("QObject", "System crash")},
    {13, QT_TRANSLATE_NOOP("QObject", "Backup")},
    {14, QT_TRANSLATE_NOOP("QObject", "System clock")},
    {15, QT_TRANSLATE_NOOP("QObject", "Media recording")},
    {16, QT_TRANSLATE_NOOP("QObject", "DVR offline")},
    {30, QT_TRANSLATE_NOOP("QObject", "Video signal lost")},
    {31, QT_TRANSLATE_NOOP("QObject", "Motion detected")},
    {32, QT_TRANSLATE_NOOP("QObject", "Video tampering detected")},
    {40, QT_TRANSLATE_NOOP("QObject", "Input alarm")},
    {50, QT_TRANSLATE_NOOP("QObject", "Output switched")},
    {60, QT_TRANSLATE_NOOP("QObject", "Audio detected")},
    {70, QT_TRANSLATE_NOOP("QObject", "Local login")},
    {71, QT_TRANSLATE_NOOP("QObject", "Local login failure")},
    {72, QT_TRANSLATE_NOOP("QObject", "Remote login")},
    {73, QT_TRANSLATE_NOOP("QObject", "Remote login failure")},
    {74, QT_TRANSLATE_NOOP("QObject", "Admin login")},
    {75, QT_TRANSLATE_NOOP("QObject", "Admin login failure")},
    {76, QT_TRANSLATE_NOOP("QObject", "User presence error")},
    {90, QT_TRANSLATE_NOOP("QObject", "Access control")},
};

const CodeText kSeverities[] = {
    {0, QT_TRANSLATE_NOOP("QObject", "Report")},
    {1, QT_TRANSLATE_NOOP("QObject", "Normal")},
    {2, QT_TRANSLATE_NOOP("QObject", "Warning")},
    {3, QT_TRANSLATE_NOOP("QObject", "Critical")},
};

// First of the door tables. Their ranges must stay disjoint, since doorStateText picks the table
// from the number alone.
const CodeText kDoorModes[] = {
    {0, QT_TRANSLATE_NOOP("QObject", "Unknown mode")},
    {1, QT_TRANSLATE_NOOP("QObject", "Locked")},
    {2, QT_TRANSLATE_NOOP("QObject", "Unlocked")},
    {3, QT_TRANSLATE_NOOP("QObject", "Accessed")},
    {4, QT_TRANSLATE_NOOP("QObject", "Blocked")},
    {5, QT_TRANSLATE_NOOP("QObject", "Locked down")},
    {6, QT_TRANSLATE_NOOP("QObject", "Locked open")},
    {7, QT_TRANSLATE_NOOP("QObject", "Double locked")},
};

const CodeText kDoorAlarms[] = {
    {10, QT_TRANSLATE_NOOP("QObject", "No alarm")},
    {11, QT_TRANSLATE_NOOP("QObject", "Door forced open")},
    {12, QT_TRANSLATE_NOOP("QObject", "Door open too long")},
};

const CodeText kDoorPhysicalStates[] = {
    {20, QT_TRANSLATE_NOOP("QObject", "Unknown physical state")},
    {21, QT_TRANSLATE_NOOP("QObject", "Open")},
    {22, QT_TRANSLATE_NOOP("QObject", "Closed")},
    {23, QT_TRANSLATE_NOOP("QObject", "Door monitor fault")},
};

const CodeText kDoorConfigEvents[] = {
    {30, QT_TRANSLATE_NOOP("QObject", "Door configuration changed")},
    {31, QT_TRANSLATE_NOOP("QObject", "Door added")},
    {32, QT_TRANSLATE_NOOP("QObject", "Door removed")},
};

const CodeText kDoorAccessEvents[] = {
    {40, QT_TRANSLATE_NOOP("QObject", "Access granted")},
    {41, QT_TRANSLATE_NOOP("QObject", "Access taken")},
    {42, QT_TRANSLATE_NOOP("QObject", "Access not taken")},
    {43, QT_TRANSLATE_NOOP("QObject", "Access denied")},
    {44, QT_TRANSLATE_NOOP("QObject", "Duress detected")},
    {45, QT_TRANSLATE_NOOP("QObject", "External authorization required")},
    {46, QT_TRANSLATE_NOOP("QObject", "External authorization timeout")},
    {47, QT_TRANSLATE_NOOP("QObject", "No access request")},
};

// One table serves five groups: 50 to 53 the lock, 54 to 57 the double lock, 58 and 59 the
// warning, 60 to 62 tampering and 63 to 65 faults.
const CodeText kDoorStateEvents[] = {
    {50, QT_TRANSLATE_NOOP("QObject", "Unknown lock state")},
    {51, QT_TRANSLATE_NOOP("QObject", "Lock opened")},
    {52, QT_TRANSLATE_NOOP("QObject", "Lock closed")},
    {53, QT_TRANSLATE_NOOP("QObject", "Lock fault detected")},
    {54, QT_TRANSLATE_NOOP("QObject", "Unknown double lock state")},
    {55, QT_TRANSLATE_NOOP("QObject", "Double lock opened")},
    {56, QT_TRANSLATE_NOOP("QObject", "Double lock closed")},
    {57, QT_TRANSLATE_NOOP("QObject", "Double lock fault detected")},
    {58, QT_TRANSLATE_NOOP("QObject", "No warning")},
    {59, QT_TRANSLATE_NOOP("QObject", "Door is soon held open too long")},
    {60, QT_TRANSLATE_NOOP("QObject", "Unknown tampering state")},
    {61, QT_TRANSLATE_NOOP("QObject", "No tampering detected")},
    {62, QT_TRANSLATE_NOOP("QObject", "Tampering detected")},
    {63, QT_TRANSLATE_NOOP("QObject", "Fault state unknown")},
    {64, QT_TRANSLATE_NOOP("QObject", "No fault detected")},
    {65, QT_TRANSLATE_NOOP("QObject", "Fault detected")},
};

// Keyed by group number, not by state code: 3 is the group "Door Alarm" here, while state code 3
// is the mode "Accessed".
const CodeText kDoorStateGroups[] = {
    {0, QT_TRANSLATE_NOOP("QObject", "Door Mode")},
    {1, QT_TRANSLATE_NOOP("QObject", "Configuration")},
    {2, QT_TRANSLATE_NOOP("QObject", "Access Control")},
    {3, QT_TRANSLATE_NOOP("QObject", "Door Alarm")},
    {4, QT_TRANSLATE_NOOP("QObject", "Door physical state")},
    {5, QT_TRANSLATE_NOOP("QObject", "Lock physical state")},
    {6, QT_TRANSLATE_NOOP("QObject", "Double lock physical state")},
    {7, QT_TRANSLATE_NOOP("QObject", "Door Warning")},
    {8, QT_TRANSLATE_NOOP("QObject", "Door Tamper")},
    {9, QT_TRANSLATE_NOOP("QObject", "Door Fault")},
};

} // namespace

// A number in a gap of the table, such as 20, gives an empty text.
QString dvrEventTypeText(int code)
{
    return lookup(kDvrEventTypes, code);
}
QString eventSeverityText(int severity)
{
    return lookup(kSeverities, severity);
}
QString doorModeText(int code)
{
    return lookup(kDoorModes, code);
}
QString doorAlarmText(int code)
{
    return lookup(kDoorAlarms, code);
}
QString doorPhysicalStateText(int code)
{
    return lookup(kDoorPhysicalStates, code);
}
QString doorConfigEventText(int code)
{
    return lookup(kDoorConfigEvents, code);
}
QString doorAccessEventText(int code)
{
    return lookup(kDoorAccessEvents, code);
}
// Answers for the lock, double lock, warning, tamper and fault codes alike; doorStateGroupCodes
// tells them apart.
QString doorStateEventText(int code)
{
    return lookup(kDoorStateEvents, code);
}
QString doorStateGroupText(int group)
{
    return lookup(kDoorStateGroups, group);
}

// The ranges do not overlap, so the order of the tests does not matter. Code 44 passes the fifth
// test and gives "Duress detected"; 8, 19 or 66 fit no range and give an empty text. The bounds
// repeat those of the tables, so a table that grows at its end needs its bound raised here.
QString doorStateText(int code)
{
    if (code >= 0 && code <= 7)
        return doorModeText(code);
    if (code >= 10 && code <= 12)
        return doorAlarmText(code);
    if (code >= 20 && code <= 23)
        return doorPhysicalStateText(code);
    if (code >= 30 && code <= 32)
        return doorConfigEventText(code);
    if (code >= 40 && code <= 47)
        return doorAccessEventText(code);
    if (code >= 50 && code <= 65)
        return doorStateEventText(code);
    return QString();
}

// Each number listed here needs its own case in doorStateGroupCodes. Its default branch walks this
// list and calls itself for every entry, so a group without a case would recurse without end.
QList<int> doorStateGroups()
{
    return {0, 2, 3, 4, 5, 6, 7, 8, 9, 1};
}

QList<int> doorStateGroupCodes(int group)
{
    switch (group) {
    case 0:
        return {0, 1, 2, 3, 4, 5, 6, 7};
    case 1:
        return {30, 31, 32};
    // 47 ("No access request") is the idle state, not a choice of the group.
    case 2:
        // The order is that of display, not of number, which puts 44 (duress) after the two
        // external authorization codes.
        return {40, 41, 42, 43, 45, 46, 44};
    case 3:
        return {10, 11, 12};
    case 4:
        return {20, 21, 22, 23};
    case 5:
        return {50, 51, 52, 53};
    case 6:
        return {54, 55, 56, 57};
    case 7:
        return {58, 59};
    case 8:
        return {60, 61, 62};
    case 9:
        return {63, 64, 65};
    default:
        break;
    }
    // Reached for any number outside 0 to 9. A call with -1 gives 41 codes: the modes 0 to 7
    // first, then the access codes from 40, and 30, 31, 32 at the end. Code 47 is absent here as
    // well, because the list is joined from the groups.
    QList<int> all;
    for (int g : doorStateGroups())
        all += doorStateGroupCodes(g);
    return all;
}
