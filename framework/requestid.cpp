#include "framework/requestid.h"

#include <QRandomGenerator>

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kIdSize = 16;
// 4 KiB per refill: below that the kernel call, not the generator, is most of
// the cost of an id (about 42 ns an id at 1 KiB, 28 ns at 4 KiB, 25 ns at
// 16 KiB on a virtual machine).
constexpr int kPoolIds = 256;

// Fills the buffer from the kernel; false when it cannot (no getrandom).
bool fillFromKernel(unsigned char *buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(buffer + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

struct QRequestIdPool
{
    alignas(quint32) unsigned char bytes[kPoolIds * kIdSize];
    int next = kPoolIds;
};

} // namespace

QByteArray qCmdFreshRequestId()
{
    QByteArray id(kIdSize, Qt::Uninitialized);
    qCmdFreshRequestId(id.data());
    return id;
}

void qCmdFreshRequestId(char *out)
{
    thread_local QRequestIdPool pool;
    if (pool.next == kPoolIds) {
        if (!fillFromKernel(pool.bytes, sizeof pool.bytes))
            QRandomGenerator::system()->fillRange(
                reinterpret_cast<quint32 *>(pool.bytes), sizeof pool.bytes / sizeof(quint32));
        pool.next = 0;
    }
    unsigned char *id = pool.bytes + kIdSize * pool.next++;
    id[6] = (id[6] & 0x0f) | 0x40; // version 4: random
    id[8] = (id[8] & 0x3f) | 0x80; // RFC 4122 variant
    std::memcpy(out, id, kIdSize);
}
