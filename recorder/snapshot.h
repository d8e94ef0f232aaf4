#pragma once

// A JPEG picture of one key picture of a camera, for SnapshotGet.

#include "recorder/mediapacket.h"

// Decodes the key picture and encodes it as JPEG, scaled to width x height
// when both are positive (else at its own size). False when it cannot be
// decoded or encoded.
bool makeJpegSnapshot(const QRecorderPacket &key, int width, int height, QByteArray *jpeg,
    qint32 *outWidth, qint32 *outHeight);
