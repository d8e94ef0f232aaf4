#pragma once

// Shared between the plug-in manager tests and their test plug-in libraries:
// the test's stand-in for the application object answers this interface, and
// the plug-ins record every call they receive through it.

#include "core/ifplugin.h"

struct IfTestRecorder : IfUnknownInterface
{
    Q_IF_ID("{6E0A3B59-2B7C-4F4C-8D0B-8C9C0E7B5A11}")
    virtual void record(const QString &event) = 0;
};

// A plug-in that records its calls as "<call> <name>".
class QTestRecordingPlugin : public IfPlugin
{
public:
    explicit QTestRecordingPlugin(QString name, bool initResult = true)
        : m_name(std::move(name))
        , m_initResult(initResult)
    { }
    ~QTestRecordingPlugin() override { record("delete"); }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
    }
    void deleteThis() override { delete this; }
    QString name() override { return m_name; }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override
    {
        void *out = nullptr;
        if (app && app->queryInterface(IfTestRecorder::kId, &out))
            m_recorder = static_cast<IfTestRecorder *>(out);
        record("init(" + pluginFolder + ")");
        return m_initResult;
    }
    void start() override { record("start"); }
    void load() override { record("load"); }
    void unload() override { record("unload"); }
    void stop() override { record("stop"); }
    void exit() override { record("exit"); }

private:
    void record(const QString &call)
    {
        if (m_recorder)
            m_recorder->record(call + " " + m_name);
    }

    QString m_name;
    bool m_initResult;
    IfTestRecorder *m_recorder = nullptr;
};
