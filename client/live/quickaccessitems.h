#pragma once

// The thirteen built-in quick access functions. Each lists its current
// entries into an XML item document (the dialog numbers them 1, 2, 3 ...)
// and remembers what entry n runs until the next listing.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/quickaccessinterface.h"

#include <QList>

#include <functional>

class QQuickAccessItem : public QuickAccessItemInterface
{
public:
    QString text() override;
    QString iconName() override { return m_icon; }
    bool usesCurrentDevice() override { return m_usesDevice; }

protected:
    QQuickAccessItem(
        const QConsoleServices &services, const char *text, const QString &icon, bool usesDevice);

    bool hasEntry(int index) const { return index >= 0 && index < m_entries.size(); }
    // The channels of type of the current device, live or recorded, in
    // channel order.
    void fillChannels(QDomNode parent, const QString &type);
    // Shows the path in the current window and makes it the current camera.
    bool showCamera(const QString &path);

    const QConsoleServices m_services;
    QStringList m_entries;

private:
    const char *const m_text;
    const QString m_icon;
    const bool m_usesDevice;
};

#define TOLMARC_QUICK_ACCESS_ITEM(Class)                                                           \
    class Class : public QQuickAccessItem                                                          \
    {                                                                                              \
    public:                                                                                        \
        explicit Class(const QConsoleServices &services);                                          \
        void fillList(QDomNode parent) override;                                                   \
        bool invoke(int index) override;                                                           \
    };

TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemMonitors)
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemLayouts)
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCameras)
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCurrentWindow)
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCurrentTab)
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCurrentDevice)
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCurrentCamera)
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemCurrentAudio)
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemInputs)
TOLMARC_QUICK_ACCESS_ITEM(QQuickAccessItemOutputs)

#undef TOLMARC_QUICK_ACCESS_ITEM

// 32 numbers per recorder of the recorder list, channels outside the
// recorder's cameras without a row.
class QQuickAccessItemShowCamera : public QQuickAccessItem
{
public:
    static constexpr int kChannelsPerDevice = 32;

    explicit QQuickAccessItemShowCamera(const QConsoleServices &services);
    void fillList(QDomNode parent) override;
    bool invoke(int index) override;

    // Where the recorder list comes from (the recorder controller's tree by
    // default).
    void setListSource(std::function<QString()> source) { m_source = std::move(source); }

private:
    std::function<QString()> m_source;
};

// The presets of the current camera (its table, else the generic presets
// 0 to the option "presets" - 1).
class QQuickAccessItemPresets : public QQuickAccessItem
{
public:
    void fillList(QDomNode parent) override;

protected:
    QQuickAccessItemPresets(
        const QConsoleServices &services, const char *text, const QString &icon, bool save);

    QList<int> m_presets;

private:
    const bool m_save;
    const int m_count;
};

class QQuickAccessItemRecallPreset : public QQuickAccessItemPresets
{
public:
    explicit QQuickAccessItemRecallPreset(const QConsoleServices &services);
    bool invoke(int index) override;
};

class QQuickAccessItemSavePreset : public QQuickAccessItemPresets
{
public:
    explicit QQuickAccessItemSavePreset(const QConsoleServices &services);
    bool invoke(int index) override;
};
