#pragma once

// The two-column list of the quick-access dialog: column 0 the entry's number
// (its position among the document's children, counting from 1), column 1
// its icon and text, taken from the entry's action when the action manager
// knows one; the row follows later changes of that action.
//
// GUI thread only.

#include <QStandardItemModel>

class KivInterface;
class QDomNode;

class QQuickAccessDialogModel : public QStandardItemModel
{
    Q_OBJECT

public:
    QQuickAccessDialogModel(KivInterface *kiv, QObject *parent = nullptr);
    ~QQuickAccessDialogModel() override;

    KivInterface *shell() const { return m_kiv; }

public slots:
    void actionChanged();

private:
    KivInterface *const m_kiv;
};

// Appends a row for every child of node that names an object; a node without
// children gives the one disabled row "No items available", or "No server
// selected !" when showNoServerHint is set and no device is current.
void fillXmlItemModel(QQuickAccessDialogModel *model, const QDomNode &node, bool showNoServerHint);
