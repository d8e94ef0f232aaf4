#pragma once

// The door's video pickers. QDoorLayoutDialog picks either one camera of
// all devices (camera mode) or a grid layout (layout mode, where the context
// menu of a layout group also creates a new layout); QLayoutEditDialog names
// a new layout and assigns cameras to its visible areas in list order.
// When the layout manager makes no layout, no edit dialog is shown.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include <QDialog>
#include <QDomDocument>

class GridLayoutSettingsInterface;
class KivInterface;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QToolButton;
class QXmlTreeWidget;

// The cameras of all devices as an item document: "Cameras", then one item
// per device with video channels.
QDomDocument qDoorCameraDocument(const QConsoleServices &services);

class QDoorLayoutDialog : public QDialog
{
    Q_OBJECT

public:
    QDoorLayoutDialog(const QConsoleServices &services, const QString &current, int cameraMode,
        QWidget *parent = nullptr);
    ~QDoorLayoutDialog() override;

    QString selectedObject() const;
    QXmlTreeWidget *tree() const { return m_tree; }
    // Adds a layout of the type under the group and edits it; the new id, or
    // empty when none was kept.
    QString createLayout(const QString &type, const QString &text, const QString &group);

public slots:
    void accept() override;
    void contextMenuForItem(const QString &object);

private:
    void fillLayouts();

    const QConsoleServices m_services;
    const int m_cameraMode;
    QXmlTreeWidget *m_tree = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

class QLayoutEditDialog : public QDialog
{
    Q_OBJECT

public:
    QLayoutEditDialog(const QConsoleServices &services, const QString &id, const QString &text,
        QWidget *parent = nullptr);
    ~QLayoutEditDialog() override;

    QString layoutName() const;
    int cameraLimit() const { return m_limit; }
    QXmlTreeWidget *tree() const { return m_tree; }
    QLineEdit *nameEdit() const { return m_name; }

public slots:
    void accept() override;
    void addCamera();
    void removeCamera();

private:
    const QConsoleServices m_services;
    GridLayoutSettingsInterface *m_settings = nullptr;
    int m_limit = 0;
    QXmlTreeWidget *m_tree = nullptr;
    QListWidget *m_list = nullptr;
    QLineEdit *m_name = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_remove = nullptr;
};
