#pragma once

// The skeleton every server plug-in starts from: it finds the application
// and its owner's device description and does nothing else.

#include "core/pluginbase.h"

struct IfApp;
struct IfDeviceInfo;

class QCorePluginTemplate final : public QPluginBase
{
public:
    explicit QCorePluginTemplate(const QString &owner);
    ~QCorePluginTemplate() override;
    QCorePluginTemplate(const QCorePluginTemplate &) = delete;
    QCorePluginTemplate &operator=(const QCorePluginTemplate &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    // "Template".
    QString name() override;
    // False without an application object or without the owner's description.
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;

    IfDeviceInfo *device() const { return m_device; }

private:
    IfApp *m_app = nullptr;
    const QString m_owner;
    IfDeviceInfo *m_device = nullptr; // one reference
};

namespace QCorePlugins {
// The application object of init's argument (not counted), or null.
IfApp *appOf(IfUnknownInterface *object);
// The owner's description from the application's device manager, with one
// reference; null when there is none.
IfDeviceInfo *ownerDevice(IfApp *app, const QString &owner);
} // namespace QCorePlugins
