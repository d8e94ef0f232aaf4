// The two meshes through which fisheye pictures are dewarped: a hemisphere
// seen from its centre (the virtual PTZ camera) and a strip that unrolls the
// circle into a 360-degree panorama. Vertices are interleaved x, y, z, u, v;
// indices make triangles.
#pragma once

#include <QtGlobal>

#include <vector>

struct QFisheyeMesh
{
    static constexpr int kFloatsPerVertex = 5;

    std::vector<float> vertices;
    std::vector<quint32> indices;

    int vertexCount() const { return int(vertices.size()) / kFloatsPerVertex; }
    int indexCount() const { return int(indices.size()); }
};

// 17 rings of 65 points from the pole to the horizon; the texture coordinate
// is the equidistant fisheye projection of each point.
QFisheyeMesh fisheyeHemisphereMesh();
// 2 rows of 513 points from x = -1 to 1; the lower row maps to the centre of
// the fisheye circle, the upper to its rim, one full turn from left to right.
QFisheyeMesh fisheyePanoramaMesh();
