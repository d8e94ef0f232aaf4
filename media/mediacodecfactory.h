#pragma once

// The codec factory of the application object. Backends registered under
// the number that the option media.backend selects are asked first (the
// latest of them first), all others after them in registration order.
//
// Ownership: owned by the application object; the log, option table, CPU
// pool and allocator are not owned. Thread: no lock. Backends register
// during plug-in initialisation on the core task-scheduler thread and leave
// at exit, after the pools are idle; the create operations walk a copy of
// the list.

#include "media/ifmediacodec.h"

#include <QList>

struct IfAppLog;
struct IfCmdLine;

class QMediaCodecFactory final : public IfMediaCodecFactory
{
public:
    QMediaCodecFactory(
        IfAppLog *log, IfCmdLine *cmdLine, IfTaskQueue *cpuPool, IfFrameAllocator *allocator);
    ~QMediaCodecFactory() override;
    QMediaCodecFactory(const QMediaCodecFactory &) = delete;
    QMediaCodecFactory &operator=(const QMediaCodecFactory &) = delete;

    // The number of an option value: "dxva20" 3, "mediasdk" 2, "ipp" 1,
    // "libav" 0, anything else -1 (compared exactly).
    static int backendNumber(const QString &optionValue);

    // "> Codecs init" and "> Codecs exit"; exit releases every backend.
    void init() { m_started = true; }
    void exit();
    bool isStarted() const { return m_started; }
    int selectedBackend() const { return m_selected; }
    int backendCount() const { return m_backends.size(); }

    bool registerBackend(int number, IfMediaBackend *backend) override;
    bool unregisterBackend(IfMediaBackend *backend) override;
    bool createAsyncDecoder(
        IfMediaObjectAsync **out, IfCallback *observer, IfFrameAllocator *allocator) override;
    IfMediaObject *createDecoder(IfFrameAllocator *allocator) override;
    IfMediaObject *createBackendDecoder(int codec, IfFrameAllocator *allocator) override;
    bool createAsyncEncoder(IfMediaObjectAsync **out, IfCallback *observer, int codec,
        IfFrameAllocator *allocator) override;
    IfMediaObject *createBackendEncoder(int codec, IfFrameAllocator *allocator) override;
    IfMediaObject *createEncoder(IfFrameAllocator *allocator) override;

private:
    IfFrameAllocator *allocatorOr(IfFrameAllocator *allocator) const
    {
        return allocator ? allocator : m_allocator;
    }

    bool m_started = false;
    IfAppLog *m_log;
    IfCmdLine *m_cmdLine;
    IfTaskQueue *m_cpuPool;
    IfFrameAllocator *m_allocator;
    int m_selected = -1;
    QList<IfMediaBackend *> m_backends;
};
