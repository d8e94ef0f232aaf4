#pragma once

// Converts planar 4:2:0 pictures (format 20) to packed RGB24 or RGBA with
// libswscale. Each converter caches one scaling context per target format and
// re-creates it only when the picture size changes.
//
// Thread: one thread at a time per converter.

#include <QtGlobal>

#include <vector>

struct IfFrame;
struct SwsContext;

class QFrameConverter
{
public:
    QFrameConverter() = default;
    ~QFrameConverter();
    QFrameConverter(const QFrameConverter &) = delete;
    QFrameConverter &operator=(const QFrameConverter &) = delete;

    // Writes width × height pixels of 3 (4) bytes, rows stride bytes apart.
    // False for a null or empty frame, a stride shorter than a row or when
    // the scaler fails; the destination is then not written.
    bool toRgb24(IfFrame *frame, quint8 *destination, int stride);
    bool toRgba(IfFrame *frame, quint8 *destination, int stride);

private:
    bool convert(
        IfFrame *frame, quint8 *destination, int stride, int pixelFormat, SwsContext **context);

    // Pixels per block the scaler writes at once, and the slack after the
    // scratch picture for the last block.
    static constexpr int kScalerBlockPixels = 32;
    static constexpr int kScratchPaddingBytes = 256;

    std::vector<quint8> m_scratch;
    SwsContext *m_rgb24 = nullptr;
    SwsContext *m_rgba = nullptr;
};

// Converts with a temporary converter to RGB24.
bool frameToImage(IfFrame *frame, quint8 *destination, int stride);
