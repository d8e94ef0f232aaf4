#pragma once

// The two-column list of the quick-access dialog: column 0 the entry's number
// (its position among the document's children, counting from 1), column 1
// its icon and text, taken from the entry's action when the action manager
// knows one; the row follows later changes of that action.
//
// GUI thread only.

#include "client/shell/consoleservices.h"

#include <QStandardItemModel>

class QDomNode;

class QQuickAccessDialogModel : public QStandardItemModel
{
    Q_OBJECT

public:
    explicit QQuickAccessDialogModel(const QConsoleServices &services, QObject *parent = nullptr);
    ~QQuickAccessDialogModel() override;

    const QConsoleServices &services() const { return m_services; }

public slots:
    void actionChanged();

private:
    const QConsoleServices m_services;
};

// Appends a row for every child of node that names an object; a node without
// children gives the one disabled row "No items available", or "No server
// selected !" when showNoServerHint is set and no device is current.
void fillXmlItemModel(QQuickAccessDialogModel *model, const QDomNode &node, bool showNoServerHint);
