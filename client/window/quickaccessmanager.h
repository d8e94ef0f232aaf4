#pragma once

// Quick access: the registry of the quick-access items and the delay after
// which a choice applies (stored in the local settings group
// "quickAccessDialog", key "delay"). The items here carry their text and icon
// name; what each item does comes with the quick-access dialog.
//
// GUI thread only.
//
// The least that the window layer needs of it for now: the live layer
// (client/live) replaces it through its shell module (kivmodule.h), and this
// file goes.

#include "client/shell/quickaccessinterface.h"

#include <QHash>

class KivInterface;

class QQuickAccessManager : public QObject, public QuickAccessManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(QuickAccessManagerInterface)

public:
    explicit QQuickAccessManager(KivInterface *shell, QObject *parent = nullptr);
    ~QQuickAccessManager() override;

    // Start-up; the quick-access dialog is added here once it exists.
    void init();

    bool registerItem(const QString &name, QObject *item) override;
    QStringList itemNames() const override { return m_names; }
    QuickAccessItemInterface *item(const QString &name) const override;

    int delay() const { return m_delay; }
    void setDelay(int ms);

signals:
    void delayChanged(int ms);

private:
    KivInterface *const m_shell;
    QStringList m_names;
    QHash<QString, QObject *> m_items;
    int m_delay = 0;
};

// A quick-access item with its display text and icon name.
class QQuickAccessItem : public QObject, public QuickAccessItemInterface
{
    Q_OBJECT
    Q_INTERFACES(QuickAccessItemInterface)

public:
    QQuickAccessItem(KivInterface *shell, const QString &text, const QString &icon);

    QString text() const override { return m_text; }
    QString icon() const override { return m_icon; }

protected:
    KivInterface *const m_shell;

private:
    const QString m_text;
    const QString m_icon;
};

#define TOLMARC_QUICK_ACCESS_ITEM(Class, text, icon)                                               \
    class Class : public QQuickAccessItem                                                          \
    {                                                                                              \
    public:                                                                                        \
        explicit Class(KivInterface *shell)                                                        \
            : QQuickAccessItem(shell, QStringLiteral(text), QStringLiteral(icon))                  \
        { }                                                                                        \
    };

TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemMonitors, "Show window", "monitor")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemLayouts, "Set current layout", "layout")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCameras, "Show camera from current device", "video")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCurrentWindow, "Set current window", "monitor")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCurrentTab, "Set current tab", "tab")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCurrentDevice, "Set current device", "server")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCurrentCamera, "Set current camera", "video")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemShowCamera, "Show camera", "video")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCurrentAudio, "Set audio channel", "audio")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemRecallPreset, "Recall preset", "preset_recall")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemSavePreset, "Save preset", "preset_save")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemInputs, "Commit input", "input")
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemOutputs, "Set output", "output")

#undef TOLMARC_QUICK_ACCESS_ITEM
