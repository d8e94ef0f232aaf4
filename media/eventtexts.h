#pragma once

// Display texts of the numbers that recorders and door controllers report.
// Every function is stateless and may be called from any thread; texts are
// translated when asked for (context "QObject"). A number without a text
// gives an empty text.

#include <QList>

class QString;

// Recorder event types (1 "Configuration modified" ... 90 "Access control").
QString dvrEventTypeText(int code);
// Event severities 0 to 3.
QString eventSeverityText(int severity);

// The text of any door state code, chosen by its range.
QString doorStateText(int code);
// Each of these answers its own range of codes only.
QString doorModeText(int code); // 0..7
QString doorAlarmText(int code); // 10..12
QString doorPhysicalStateText(int code); // 20..23
QString doorConfigEventText(int code); // 30..32
QString doorAccessEventText(int code); // 40..47
QString doorStateEventText(int code); // 50..65

// Door states fall into ten groups (0..9).
QString doorStateGroupText(int group);
// The groups in display order, the configuration group last.
QList<int> doorStateGroups();
// The codes of one group in display order; any other number gives the codes
// of every group, in the order of doorStateGroups().
QList<int> doorStateGroupCodes(int group);
