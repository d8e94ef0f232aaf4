#pragma once

// Decodes one stream of a served channel on a thread of its own and sets each
// picture, scaled down to the size its consumers want, as the stream's
// picture: what the tiles show. Live cameras and recorded channels use one
// per stream their picture consumers watch.
//
// Threads: push and reset from any one thread at a time; the pictures are
// set on the decoder's own thread. The service must outlive the decoder.

#include "core/ifunknown.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct IfApp;
struct IfFrame;
struct IfVideoChannelService;

class QPictureDecoder
{
public:
    // Frames waiting for the decoder; past this the queue is dropped and
    // decoding goes on at the next key frame, so a slow machine shows fewer
    // pictures instead of older ones.
    static constexpr size_t kMaxWaiting = 12;

    // pictures, when given, counts the pictures set.
    QPictureDecoder(IfApp *app, IfVideoChannelService *service, int stream,
        std::atomic<int> *pictures = nullptr);
    ~QPictureDecoder();
    QPictureDecoder(const QPictureDecoder &) = delete;
    QPictureDecoder &operator=(const QPictureDecoder &) = delete;

    void push(IfFrame *frame);
    // Drops what waits; pictures decoded before now are not set.
    void reset();

private:
    void run();

    IfApp *m_app;
    IfVideoChannelService *m_service;
    const int m_stream;
    std::atomic<int> *m_pictures;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<QIfHolder<IfFrame>> m_waiting;
    bool m_needKey = true;
    bool m_stop = false;
    quint64 m_generation = 0;
    std::thread m_thread;
};
