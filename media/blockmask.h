#pragma once

// Blanks out the cells of a 16 × 16 grid in a picture: the motion-detection
// windows of a camera drawn over its video. The cells are either empty (no
// mask) or 256 bytes, 16 rows of 16 cells, cell (row r, column c) at index
// 16 × r + c; a non-zero cell is masked and becomes 0 in all three planes.
//
// Thread: belongs to one video view process; no lock. The allocator is not
// owned and must outlive the mask.

#include <QByteArray>

struct IfFrame;
struct IfFrameAllocator;

class QBlockMask
{
public:
    static constexpr int kGrid = 16;
    static constexpr int kCells = kGrid * kGrid;

    explicit QBlockMask(IfFrameAllocator *allocator)
        : m_allocator(allocator)
    { }

    // Takes 0 or 256 bytes; any other length is refused and keeps the cells.
    bool setCells(const QByteArray &cells);
    QByteArray cells() const { return m_cells; }

    // Hands out in out, with one reference, a new picture with the masked
    // cells cleared and the rest copied; the source itself when there is no
    // mask or the source is not a picture. False for a null argument or when
    // no picture can be allocated.
    bool apply(IfFrame *source, IfFrame **out);

private:
    void maskPlane(int width, int height);

    IfFrameAllocator *m_allocator;
    QByteArray m_cells;
    // The plane being worked on.
    int m_width = 0;
    int m_height = 0;
    int m_sourceStride = 0;
    int m_destinationStride = 0;
    const quint8 *m_source = nullptr;
    quint8 *m_destination = nullptr;
};
