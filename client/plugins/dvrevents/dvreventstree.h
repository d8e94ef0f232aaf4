#pragma once

// What the recorder event views share inside this plug-in: a tree widget that tells an item's row
// without walking its rows from the top, and the texts of an event's cells.
//
// GUI thread only.

#include <QTreeWidget>

class KivInterface;
struct IfDvrController;
struct QDvrEvent;

class QDvrEventsTree : public QTreeWidget
{
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;
    // The top-level row of the item (found from its last known row, else
    // from the bottom up); -1 when it is not a top-level item of this tree.
    int rowOf(QTreeWidgetItem *item) const;
};

// A row of an event list. Its severity colour (red for critical, dark
// yellow for warnings, on every column) and its duration tool tip (on the
// begin and end columns) are answered from two fields of the row instead of
// one stored entry per column, so a list of many rows stays small.
class QDvrEventItem : public QTreeWidgetItem
{
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 68;

    QDvrEventItem()
        : QTreeWidgetItem(kType)
    { }
    // Severities other than 2 and 3 keep the default colour.
    void setSeverity(int severity)
    {
        m_severity = qint8(severity == 2 || severity == 3 ? severity : 0);
    }
    // The tool tip of the two columns; an empty text for none.
    void setDurationTip(const QString &tip, int firstColumn, int secondColumn)
    {
        m_tip = tip;
        m_tipColumns = quint32(1u << firstColumn) | quint32(1u << secondColumn);
    }
    QVariant data(int column, int role) const override;

private:
    QString m_tip;
    quint32 m_tipColumns = 0;
    qint8 m_severity = 0;
};

// The severity colour and the duration tip of a row: kept in the row's own
// fields for a QDvrEventItem, else set on every column (the tip on the two).
void decorateEventRow(QTreeWidgetItem *item, int severity, const QString &tip, int firstColumn,
    int secondColumn, int columns);

// The recorder's name for column "DVR": its name from the controller, or
// "..." without a controller or name.
QString dvrNameText(IfDvrController *controller, const QString &dvrId, const char *context);
