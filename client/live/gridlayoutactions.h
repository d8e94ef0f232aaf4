#pragma once

// The actions that change what a window shows in terms of grid layouts:
// show one layout ("layout.*"), a combo box over a group's layouts
// ("layoutGroup.*"), step to the next or previous layout or camera
// ("NextLayout", "PrevLayout"), and cycle the current recorder's layouts of
// one grid type or its cameras ("ShowGrid.<type>"). They read the layout
// tree of the grid layout manager and set window views; views that name
// nothing known leave the window as it is.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"
#include "client/shell/factoryinterfaces.h"

#include <QAction>
#include <QDomElement>
#include <QStringList>
#include <QWidgetAction>

class KivInterface;
class WindowStateInterface;

namespace QGridLayoutSteps {
// The view after view for a step of +1 or -1 over the current recorder tree.
QString changedView(const QConsoleServices &services, const QString &view, int step);
// The view after view for "ShowGrid." + type with the current device.
QString typeView(const QConsoleServices &services, const QString &view, const QString &type);
// The window state of the named window, or of the current window when the
// name is empty.
WindowStateInterface *windowState(const QConsoleServices &services, const QString &window);
} // namespace QGridLayoutSteps

class QGridLayoutAction : public QAction
{
    Q_OBJECT

public:
    QGridLayoutAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

public slots:
    void onTriggered();
    void updateLayout();

private:
    const QConsoleServices m_services;
    QString m_layout;
    QString m_window;
    QContextData m_context;
};

class QGridLayoutChangeAction : public QAction
{
    Q_OBJECT

public:
    QGridLayoutChangeAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent, int step);

public slots:
    void onTriggered();

private:
    const QConsoleServices m_services;
    const int m_step;
    QContextData m_context;
};

class QGridLayoutNextAction : public QGridLayoutChangeAction
{
    Q_OBJECT

public:
    QGridLayoutNextAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent)
        : QGridLayoutChangeAction(services, name, context, parent, 1)
    {
        setText(tr("Next layout"));
    }
};

class QGridLayoutPrevAction : public QGridLayoutChangeAction
{
    Q_OBJECT

public:
    QGridLayoutPrevAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent)
        : QGridLayoutChangeAction(services, name, context, parent, -1)
    {
        setText(tr("Previous layout"));
    }
};

class QGridLayoutGroupAction : public QWidgetAction
{
    Q_OBJECT

public:
    QGridLayoutGroupAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

signals:
    void actionEnabled(bool enabled);
    void selectedObjectChanged(const QString &object);
    void contentChanged(const QDomElement &items, bool showRoot);

public slots:
    void setupComboBox();
    void setCurrentObject(const QString &view);
    void selectDefault();
    void updateLayoutEnabled();

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    void setWindowView(const QString &view);

    const QConsoleServices m_services;
    QString m_object;
    QString m_defaultObject;
    QContextData m_context;
};

class QGridLayoutTypeAction : public QAction
{
    Q_OBJECT

public:
    QGridLayoutTypeAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    QString type() const { return m_type; }

public slots:
    void onTriggered();

private:
    const QConsoleServices m_services;
    QString m_type;
    QContextData m_context;
};

// "ShowGrid." followed by a layout type; lists the five square grids up to
// 5 x 5.
class QGridLayoutTypeActionFactory : public ActionFactoryInterface
{
public:
    QGridLayoutTypeActionFactory(KivInterface *shell, int flags);

    bool hasFlags(int flags) override;
    QAction *create(
        QObject *parent, const QString &name, const QHash<QString, QVariant> &context) override;
    bool hasItems() override { return true; }
    void appendItems(QDomElement category) override;

    static const QStringList &types();

private:
    KivInterface *const m_shell;
    const int m_flags;
    QConsoleServicesSource m_services;
};
