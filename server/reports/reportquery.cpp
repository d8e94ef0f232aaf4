// ReportQuery: one aggregate statement over reportData. The inner query
// aggregates one value column per time step of the scale and per chosen
// grouping with the column's own aggregate; the outer query aggregates those
// steps again with the client's function and, with groupByTime, folds the time
// into buckets (quarter hour of the day, hour, weekday from Monday 0, day of
// the month, month).

#include "server/reports/reportsdatabase.h"

#include "server/database/databasedialect.h"

#include "messages/report_messages/reportmessages.h"

#include "framework/cmd.h"

#include "core/ifapp.h"
#include "core/ifcmdline.h"

#include <QSqlQuery>

#include <cmath>

namespace {
using Unit = QDatabaseDialect::Unit;

// The time step of the inner query.
QString stepExpression(const QDatabaseDialect &d, const QString &scale)
{
    // Truncating with a date part keeps separate days apart: two 10 o'clock hours on different
    // days stay two steps here.
    const QString date = QStringLiteral("date");
    if (scale == QLatin1String("hour"))
        return d.truncate(Unit::Hour, date);
    // Weekday steps are whole calendar days, just as for day; bringing the Mondays of several
    // weeks together is left to bucketExpression.
    if (scale == QLatin1String("weekday") || scale == QLatin1String("day"))
        return d.truncate(Unit::Day, date);
    if (scale == QLatin1String("month"))
        return d.truncate(Unit::Month, date);
    return date; // minute: the stored time
}

// The bucket of the outer query with groupByTime.
QString bucketExpression(const QDatabaseDialect &d, const QString &scale)
{
    const QString date = QStringLiteral("date");
    if (scale == QLatin1String("hour"))
        return d.datePart(Unit::Hour, date);
    // Taking off one gives Monday 0 and Sunday 6, provided the dialect counts Monday as 1. Day and
    // month below shift the same way: the 31st becomes 30 and December 11.
    if (scale == QLatin1String("weekday"))
        return QStringLiteral("(%1-1)").arg(d.datePart(Unit::Weekday, date));
    if (scale == QLatin1String("day"))
        return QStringLiteral("(%1-1)").arg(d.datePart(Unit::Day, date));
    if (scale == QLatin1String("month"))
        return QStringLiteral("(%1-1)").arg(d.datePart(Unit::Month, date));
    // The minute scale: 13:47 gives 13*4 + 47/15 = 55 with integer division, so the buckets run
    // from 0 to 95. An unknown scale would end here too, but onReportQuery refuses those
    // beforehand.
    return QStringLiteral("(%1*4+%2/15)")
        .arg(d.datePart(Unit::Hour, date), d.datePart(Unit::Minute, date));
}

// An aggregate's result as an integer: averages are cut towards zero, as an
// integer average is.
qint64 integerValue(const QVariant &value)
{
    if (value.isNull())
        return 0;
    // QVariant::toLongLong rounds a double, 2.7 to 3, so doubles are cut here first: 2.7 gives 2
    // and -2.7 gives -2.
    if (value.type() == QVariant::Double)
        return qint64(std::trunc(value.toDouble()));
    bool ok = false;
    const qint64 integer = value.toLongLong(&ok);
    if (ok)
        return integer;
    // Reached when the value does not read as a whole number, such as the text "12.5", which ends
    // as 12.
    return qint64(std::trunc(value.toDouble()));
}
} // namespace

// The scale, the client's function and columnType must have been checked by the caller, since the
// latter two go into the text as they are. The result expects bound values in a fixed order: the
// two dates, then one for each entry of dvrIds.
QString QReportsDatabase::buildQuery(
    const QReportQueryReq &request, const QString &columnType, int limit, QString *error) const
{
    Q_UNUSED(error)
    const QDatabaseDialect &d = dialect();
    const QString bucket = bucketExpression(d, request.scale);
    const QString step = stepExpression(d, request.scale);
    // Without groupByTime the outer query groups by the same keys as the inner one, so each outer
    // group holds a single row: sum, min, max and avg hand the step's value through, and count
    // yields 1.
    const QString timeTerm = request.groupByTime ? bucket : QStringLiteral("date");

    QString groups;
    QString groupList;
    // The same columns are collected twice, with the comma behind for the select lists and in
    // front for GROUP BY. Device and name give "deviceId, nameId, " and ", deviceId, nameId".
    // onReportQuery reads the result in this order.
    if (request.groupByDvr) {
        groups += QStringLiteral("deviceId, ");
        groupList += QStringLiteral(", deviceId");
    }
    if (request.groupBySource) {
        groups += QStringLiteral("source, ");
        groupList += QStringLiteral(", source");
    }
    if (request.groupByName) {
        groups += QStringLiteral("nameId, ");
        groupList += QStringLiteral(", nameId");
    }

    // The request counts columns from 0, the table from 1, so column 0 reads value1. For avg, 10
    // with count 1 and 20 with count 3 give (10 + 60) / 4 = 17.5; a zero total count gives NULL
    // instead of a division by zero.
    const int n = request.column + 1;
    // A weighted mean: the sum of value times count over the sum of counts.
    const QString value = columnType == QLatin1String("avg")
        ? QStringLiteral("SUM(value%1*count)/NULLIF(SUM(count), 0) AS value").arg(n)
        : QStringLiteral("%1(value%2) AS value").arg(columnType).arg(n);

    // The step takes over the name date: WHERE still compares the stored time, while date in the
    // outer query means the step. The last arg call fills both %5 marks, which makes two
    // placeholders.
    QString inner = QStringLiteral("(SELECT %1 AS date, %2%3 FROM reportData WHERE reportId = %4 "
                                   "AND date >= %5 AND date < %5")
                        .arg(step, groups, value)
                        .arg(request.reportId)
                        .arg(d.dateTimeParameter());
    // An empty list adds no condition, so the query covers all recorders; an empty IN list would
    // not be valid SQL.
    if (!request.dvrIds.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < request.dvrIds.size(); ++i)
            marks.append(QStringLiteral("?"));
        inner += QStringLiteral(" AND deviceId IN (%1)").arg(marks.join(QStringLiteral(", ")));
    }
    // The ids are integers and are written as digits, so they add nothing to the values the caller
    // has to bind.
    if (!request.nameIds.isEmpty()) {
        QStringList numbers;
        for (qint32 id : request.nameIds)
            numbers.append(QString::number(id));
        inner += QStringLiteral(" AND nameId IN (%1)").arg(numbers.join(QStringLiteral(", ")));
    }
    inner += QStringLiteral(" GROUP BY %1%2)").arg(step, groupList);

    // The limit is offered in two places because dialects put it either after SELECT or at the
    // end. As the order is ascending in time, a cut answer loses the latest times.
    return QStringLiteral("SELECT %1%2, %3%4(value) FROM %5 AS subquery GROUP BY %2%6 ORDER BY "
                          "%2%7")
        .arg(d.topClause(limit), timeTerm, groups, request.aggregateFunction, inner, groupList,
            d.limitClause(limit));
}

void QReportsDatabase::onReportQuery(int, IfReportQuery *command)
{
    const QReportQueryReq request = *qCmdRequest<QReportQuery>(command);
    const auto definition = m_definitions.constFind(request.reportId);
    // The function name becomes part of the statement and the column number picks the table
    // column, so both must be known before buildQuery runs.
    if (!scales().contains(request.scale) || !aggregates().contains(request.aggregateFunction)
        || definition == m_definitions.constEnd() || request.column < 0
        || request.column >= definition->columns.size()) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    // The column's aggregate goes into the statement: only the known names.
    const QString columnType = definition->columns[request.column].type;
    // This name comes from the definitions and not from the request, hence Failed and a log line
    // instead of InvalidArgument.
    if (!aggregates().contains(columnType)) {
        log(QStringLiteral("Report %1: column %2 has the unknown aggregate `%3`")
                .arg(request.reportId)
                .arg(request.column)
                .arg(columnType));
        command->finish(QCmdResult::Failed);
        return;
    }
    const QDate date1(request.date1.year, request.date1.month, request.date1.day);
    const QDate date2(request.date2.year, request.date2.month, request.date2.day);
    if (!date1.isValid() || !date2.isValid()) {
        log(QStringLiteral("Report %1: the query's dates are not valid").arg(request.reportId));
        command->finish(QCmdResult::Failed);
        return;
    }
    const int limit
        = m_app->cmdLine()->value(QStringLiteral("reports.maxItemCount"), 50000).toInt();
    const QString text = buildQuery(request, columnType, limit, nullptr);

    QSqlQuery query(*m_manager->database());
    // Rows are read once from front to back, so the driver need not keep them; Qt wants this set
    // before prepare.
    query.setForwardOnly(true);
    if (!query.prepare(text)) {
        logSqlError(query);
        command->finish(QCmdResult::Failed);
        return;
    }
    // Values are bound by position and must follow the placeholders of buildQuery. The end is
    // exclusive: 1 June to 8 June covers seven days, up to midnight before the 8th.
    query.addBindValue(dialect().dateTimeValue(QDateTime(date1, QTime(0, 0))));
    query.addBindValue(dialect().dateTimeValue(QDateTime(date2, QTime(0, 0))));
    for (const QString &dvrId : request.dvrIds)
        query.addBindValue(dvrId);
    if (!exec(query)) {
        command->finish(QCmdResult::Failed);
        return;
    }
    QReportQueryRes *response = qCmdResponse<QReportQuery>(command);
    // Reading stops early when the command has been finished elsewhere in the meantime.
    while (!command->isFinished() && query.next()) {
        QReportQueryRow row;
        // -1 stays in the row when the answer is not grouped by that field.
        row.name_id = -1;
        row.source = -1;
        // The index advances just for the groupings in use, in the order of the select list, so
        // that it points at the value in the end.
        int column = 0;
        if (request.groupByTime) {
            row.time = query.value(column++).toInt();
            row.date = QString::number(row.time);
        } else {
            row.date = QDatabaseDialect::readDateTime(query.value(column++))
                           .toString(QStringLiteral("yyyy:MM:dd:HH:mm"));
        }
        if (request.groupByDvr)
            row.dvr_id = query.value(column++).toString();
        if (request.groupBySource)
            row.source = query.value(column++).toInt();
        if (request.groupByName)
            row.name_id = query.value(column++).toInt();
        row.value = integerValue(query.value(column));
        response->rows.append(row);
    }
    command->finish(QCmdResult::Succeeded);
}
