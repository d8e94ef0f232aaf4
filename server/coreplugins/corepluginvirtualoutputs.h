#pragma once

// Five switchable outputs that exist only in software, "Action 1" to
// "Action 5": the channels of the type "output" (titled "Actions") of the
// owner's device description, between the plug-in's start and stop. A
// "SetOutput" command on an output's path switches it; subscribers see the
// state through the output's proxy, which keeps it.
//
// Thread: start, stop and the handlers run on the core task-scheduler thread.

#include "core/pluginbase.h"

#include <QCoreApplication>

#include <vector>

struct IfApp;
struct IfDeviceInfo;
struct IfSetOutput;
class QOutputServiceObserver;

class QCorePluginVirtualOutputs final : public QPluginBase
{
    Q_DECLARE_TR_FUNCTIONS(QCorePluginVirtualOutputs)
public:
    static constexpr int kOutputCount = 5;

    explicit QCorePluginVirtualOutputs(const QString &owner);
    ~QCorePluginVirtualOutputs() override;
    QCorePluginVirtualOutputs(const QCorePluginVirtualOutputs &) = delete;
    QCorePluginVirtualOutputs &operator=(const QCorePluginVirtualOutputs &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    // "VirtualOutputs".
    QString name() override;
    // False without an application object or without the owner's description.
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    // Titles the type "output" and makes the five outputs.
    void start() override;
    // Removes every output.
    void stop() override;

    // The handler of output number index: out of range it fails (2),
    // otherwise it sets the output's state and succeeds.
    void onSetOutput(int index, IfSetOutput *command);

    int count() const { return int(m_outputs.size()); }

private:
    void setCount(int count);

    IfApp *m_app = nullptr;
    const QString m_owner;
    IfDeviceInfo *m_device = nullptr; // one reference
    std::vector<QOutputServiceObserver *> m_outputs; // owned; index = output number
};
