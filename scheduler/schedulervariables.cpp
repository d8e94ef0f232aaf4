/*
 * Builds the tables of named values that describe a firing, and puts such values into texts.
 * Description tables and value tables use the same keys, so a name added to one needs its
 * counterpart in the other. eventInfoText() reads a finished table, so event and source values
 * have to be merged before it is called. substituteVariables() then replaces each %name% by its
 * value. Nothing is kept between calls.
 */
#include "scheduler/schedulervariables.h"

#include "core/ifapp.h"
#include "core/ifdevicemanager.h"
#include "core/objectpath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

namespace {

const QString kDeviceName = QStringLiteral("DeviceName");
const QString kSourceType = QStringLiteral("SourceType");
const QString kSourceNumber = QStringLiteral("SourceNumber");
const QString kSourceName = QStringLiteral("SourceName");

IfDeviceManager *deviceManagerOf(IfApp *app)
{
    return app ? app->deviceManager() : nullptr;
}

// Letters and digits of any script count, blanks do not, so a name ends at the first blank or
// punctuation mark.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

// The name of the first "%name%" in the text (null when there is none): a
// percent sign that encloses no name is passed over, and the search goes on
// at the next character.
QStringRef firstVariableName(const QString &text)
{
    const QChar percent = QLatin1Char('%');
    const int size = text.size();
    // In "100% of %Date%" the sign at 3 is followed by a blank and is skipped; the one at 8
    // encloses "Date".
    for (int i = text.indexOf(percent); i >= 0 && i < size; i = text.indexOf(percent, i + 1)) {
        int end = i + 1;
        while (end < size && isWordChar(text.at(end)))
            ++end;
        // The first test rejects "%%", which has no name between the signs; the second keeps at()
        // inside the text when a name runs up to its end. The result refers into the text and is
        // valid only while that text is unchanged.
        if (end > i + 1 && end < size && text.at(end) == percent)
            return text.midRef(i + 1, end - i - 1);
    }
    return QStringRef();
}

} // namespace

QSchedulerDescriptions sourceVariableDescriptions(bool deviceOnly)
{
    // Used exactly as they stand (not translated), the last with its blank.
    QSchedulerDescriptions descriptions;
    descriptions.insert(kDeviceName, QStringLiteral("Server name"));
    if (deviceOnly)
        return descriptions;
    descriptions.insert(kSourceType, QStringLiteral("Source type ( video, audio etc )"));
    descriptions.insert(kSourceNumber, QStringLiteral("Source number ( camera number etc )"));
    descriptions.insert(
        kSourceName, QStringLiteral("Source name ( camera name, alarm input name etc. ) "));
    return descriptions;
}

QSchedulerValues sourceVariables(
    IfApp *app, const QString &channelType, const QString &deviceName, int channelNumber)
{
    IfDeviceManager *devices = deviceManagerOf(app);
    QSchedulerValues values;
    // Without a device manager the two names are empty, while the type and the number are still
    // passed on.
    values.insert(kDeviceName, devices ? devices->deviceName(deviceName) : QString());
    values.insert(kSourceType, channelType);
    values.insert(kSourceNumber, channelNumber);
    values.insert(kSourceName,
        devices ? devices->channelName(deviceName, channelType, channelNumber) : QString());
    return values;
}

QSchedulerValues eventSourceVariables(IfApp *app, const QString &path, bool deviceOnly)
{
    IfDeviceManager *devices = deviceManagerOf(app);
    // Here the path is taken as the device itself and is not parsed.
    if (deviceOnly) {
        QSchedulerValues values;
        values.insert(kDeviceName, devices ? devices->deviceName(path) : QString());
        return values;
    }
    if (devices && devices->isChannelPath(path)) {
        const QChannelPath channel = devices->parseChannelPath(path);
        return sourceVariables(app, channel.groupKey, channel.deviceId, channel.channelNumber);
    }
    // For a path that is no channel all four keys are still present, so the table has the same
    // names as for a channel.
    QSchedulerValues values;
    values.insert(kDeviceName, QString());
    values.insert(kSourceType, QString());
    values.insert(kSourceNumber, 0);
    values.insert(kSourceName, QString());
    return values;
}

QSchedulerDescriptions eventVariableDescriptions()
{
    QSchedulerDescriptions descriptions;
    descriptions.insert(QStringLiteral("EventName"),
        QCoreApplication::translate(
            "QSchedulerVariables", "Name of event which triggered this action."));
    descriptions.insert(QStringLiteral("Date"),
        QCoreApplication::translate("QSchedulerVariables", "Current date in text format."));
    descriptions.insert(QStringLiteral("Time"),
        QCoreApplication::translate("QSchedulerVariables", "Current time in text format."));
    descriptions.insert(QStringLiteral("DateNumeric"),
        QCoreApplication::translate("QSchedulerVariables", "Current date: year-month-day"));
    descriptions.insert(QStringLiteral("TimeNumeric"),
        QCoreApplication::translate("QSchedulerVariables", "Current time: hour-minute-second"));
    descriptions.insert(QStringLiteral("Percent"),
        QCoreApplication::translate("QSchedulerVariables", "Percent % character."));
    return descriptions;
}

// All date and time values come from the one instant passed in, so they cannot disagree across
// midnight. Without an event the key "EventName" is left out.
QSchedulerValues eventVariables(IfSchedulerEvent *event, const QDateTime &now)
{
    QSchedulerValues values;
    if (event)
        values.insert(QStringLiteral("EventName"), event->text());
    values.insert(QStringLiteral("Date"), now.date().toString(Qt::TextDate));
    values.insert(QStringLiteral("Time"), now.time().toString(Qt::TextDate));
    values.insert(QStringLiteral("DateNumeric"), now.date().toString(QStringLiteral("yyyy-MM-dd")));
    // HH counts 24 hours with leading zeros: eight minutes and nine seconds past 7 in the evening
    // gives 19-08-09.
    values.insert(QStringLiteral("TimeNumeric"), now.time().toString(QStringLiteral("HH-mm-ss")));
    values.insert(QStringLiteral("Percent"), QStringLiteral("%"));
    return values;
}

QSchedulerValues eventVariables(IfSchedulerEvent *event)
{
    return eventVariables(event, QDateTime::currentDateTime());
}

// Event "Motion" with source "Door" on device "Main" gives "Motion, Door (Main), " followed by
// date and time. Empty parts are left out together with their commas.
QString eventInfoText(const QSchedulerValues &values)
{
    auto text = [&values](const char *name) {
        // A name not in the table gives an empty text; simplified() turns line breaks and runs of
        // blanks into single blanks, so the result stays on one line.
        return values.value(QLatin1String(name)).toString().simplified();
    };
    QStringList parts;
    const QString name = text("EventName");
    const QString message = text("DvrEventMessage");
    if (!name.isEmpty())
        parts << name;
    // A message that only repeats the event name is not shown twice.
    if (!message.isEmpty() && message != name)
        parts << message;
    const QString source = text("SourceName");
    const QString device = text("DeviceName");
    // In the second branch one of the two is empty, so joining them gives the other.
    if (!source.isEmpty() && !device.isEmpty())
        parts << QStringLiteral("%1 (%2)").arg(source, device);
    else if (!source.isEmpty() || !device.isEmpty())
        parts << source + device;
    // trimmed() removes the blank left over when the date or the time is empty.
    const QString when = QStringList({text("Date"), text("Time")}).join(QLatin1Char(' ')).trimmed();
    if (!when.isEmpty())
        parts << when;
    return parts.join(QStringLiteral(", "));
}

// Each round replaces all occurrences of the first name found, and names inside inserted values
// are replaced in later rounds. A value "%A%x" for A would thus go on for ever, one character
// longer each time; the limits on rounds and growth end that.
QString substituteVariables(const QString &text, const QSchedulerValues &values)
{
    QString result = text;
    const int maxSize = text.size() + kMaxSubstitutionGrowth;
    for (int round = 0; round < kMaxSubstitutionRounds; ++round) {
        // The reference points into result, so it is used only before replace() changes that
        // string.
        const QStringRef name = firstVariableName(result);
        if (name.isNull())
            break;
        const QString pattern = QLatin1Char('%') + name.toString() + QLatin1Char('%');
        const QVariant value = values.value(name.toString());
        // An unknown name is replaced by nothing, so its mark disappears from the text.
        const QString replacement = value.isValid() ? value.toString() : QString();
        if (replacement.size() > pattern.size()) {
            // Three marks of 6 characters with a 10-character value add 3 * 4 = 12. count()
            // includes overlapping matches, so the estimate may be too high but not too low. The
            // product is taken in 64 bits because it could exceed an int.
            const qint64 grown
                = qint64(result.count(pattern)) * (replacement.size() - pattern.size());
            // Stops the whole substitution before the oversized step; the marks still in the text
            // stay as they are.
            if (result.size() + grown > maxSize)
                break;
        }
        result.replace(pattern, replacement, Qt::CaseSensitive);
    }
    return result;
}
