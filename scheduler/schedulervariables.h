#pragma once

// The text variables that scheduler actions put into their texts: the source
// variables of a device event (DeviceName, SourceType, SourceNumber,
// SourceName) and the general variables the task adds to every firing
// (EventName, Date, Time, DateNumeric, TimeNumeric, Percent). A name between
// two percent signs in a text stands for its value.
//
// Plain functions without state; they read the clock and the device manager
// when they are called. Thread: any.

#include "scheduler/ifscheduleritem.h"

class QDateTime;
struct IfApp;

// "DeviceName" alone with deviceOnly, else the four source variables.
QSchedulerDescriptions sourceVariableDescriptions(bool deviceOnly);

// With deviceOnly: "DeviceName", the display name of the device the path
// names. Otherwise the path is read as a channel path; one that is not gives
// empty texts and number 0.
QSchedulerValues eventSourceVariables(IfApp *app, const QString &path, bool deviceOnly);

// The four source variables of a channel.
QSchedulerValues sourceVariables(
    IfApp *app, const QString &channelType, const QString &deviceName, int channelNumber);

QSchedulerDescriptions eventVariableDescriptions();

// The general variables at the given local time; "EventName" only with an event.
QSchedulerValues eventVariables(IfSchedulerEvent *event, const QDateTime &now);
// The same at the current local time.
QSchedulerValues eventVariables(IfSchedulerEvent *event);

// "EventInfo": one line that tells what fired, made from the firing's own
// variables: the event's name, a recorder event's message where it says more,
// the source and its device, and the date and time. Actions such as the mail
// action offer it as the details of the event that triggered them.
QString eventInfoText(const QSchedulerValues &values);

// Bounds of the substitution: at most this many names are replaced, and the
// text grows by at most this many characters.
constexpr int kMaxSubstitutionRounds = 256;
constexpr int kMaxSubstitutionGrowth = 65536;

// Replaces every %name% by the value of the name (an unknown name and its
// percent signs disappear). The first %name% of the text is found, every
// occurrence of it is replaced, and the search starts again from the start
// of the changed text, so the sign that %Percent% leaves in front of a name
// and a further sign forms a new match ("%Percent%Date%" gives the date), and
// a value that holds a pattern is substituted too. A percent sign that
// encloses no name stays. A value that holds its own pattern would make this
// endless: the substitution stops with the text it has reached after
// kMaxSubstitutionRounds names, or before a replacement would make the text
// more than kMaxSubstitutionGrowth characters longer than it was.
QString substituteVariables(const QString &text, const QSchedulerValues &values);
