#pragma once

// What the recorder event views share inside this plug-in: the recorder
// controller of the console, a tree widget that tells an item's row without
// walking its rows from the top, and the texts of an event's cells.
//
// GUI thread only.

#include <QTreeWidget>

class KivInterface;
struct IfDvrController;
struct QDvrEvent;

// The core plug-in "DvrController", or null.
IfDvrController *findDvrController(KivInterface *shell);

class QDvrEventsTree : public QTreeWidget
{
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;
    // The top-level row of the item (found from its last known row, else
    // from the bottom up); -1 when it is not a top-level item of this tree.
    int rowOf(QTreeWidgetItem *item) const;
};

// The recorder's name for column "DVR": its name from the controller, or
// "..." without a controller or name.
QString dvrNameText(IfDvrController *controller, const QString &dvrId, const char *context);
// Red for critical, dark yellow for warnings on every column; others keep
// the default colour.
void paintSeverity(QTreeWidgetItem *item, int severity, int columns);
