// The fisheye meshes' geometry: counts, where the pole, the horizon and the
// strip's edges land in the fisheye picture, and the triangle order.

#include "client/video/fisheyemesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Vertex
{
    float x, y, z, u, v;
};

Vertex vertexAt(const QFisheyeMesh &mesh, int i)
{
    const float *f = mesh.vertices.data() + i * QFisheyeMesh::kFloatsPerVertex;
    return {f[0], f[1], f[2], f[3], f[4]};
}

std::vector<quint32> firstIndices(const QFisheyeMesh &mesh, int count)
{
    return std::vector<quint32>(mesh.indices.begin(), mesh.indices.begin() + count);
}

} // namespace

TEST(FisheyeMesh, HemisphereFromThePoleToTheHorizon)
{
    const QFisheyeMesh mesh = fisheyeHemisphereMesh();
    ASSERT_EQ(mesh.vertexCount(), 1105);
    ASSERT_EQ(mesh.indexCount(), 6144);

    // The pole ring is one point, the centre of the picture.
    for (int k = 0; k < 65; ++k) {
        const Vertex pole = vertexAt(mesh, k);
        EXPECT_NEAR(pole.z, 1, 1e-6);
        EXPECT_FLOAT_EQ(pole.u, 0.5f);
        EXPECT_FLOAT_EQ(pole.v, 0.5f);
    }
    // Every point of the horizon is on the unit circle at height 0 and lands
    // on the circle of radius 0.5, mirrored in u.
    for (int k = 0; k < 65; ++k) {
        const Vertex h = vertexAt(mesh, 16 * 65 + k);
        EXPECT_NEAR(h.z, 0, 1e-6) << k;
        EXPECT_NEAR(std::hypot(h.x, h.y), 1, 1e-6) << k;
        EXPECT_NEAR(std::hypot(h.u - 0.5, h.v - 0.5), 0.5, 1e-6) << k;
        EXPECT_NEAR(h.u, (1 - h.x) / 2, 1e-6) << k;
        EXPECT_NEAR(h.v, (1 + h.y) / 2, 1e-6) << k;
    }
    // Half-way down (ring 8, 45 degrees), on the azimuth of a quarter turn.
    const Vertex mid = vertexAt(mesh, 8 * 65 + 16);
    EXPECT_NEAR(mid.x, 0, 1e-6);
    EXPECT_NEAR(mid.y, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(mid.u, 0.5, 1e-6);
    EXPECT_NEAR(mid.v, 0.75, 1e-6);
    // A ring's first and last points coincide.
    const Vertex first = vertexAt(mesh, 3 * 65);
    const Vertex last = vertexAt(mesh, 3 * 65 + 64);
    EXPECT_NEAR(first.x, last.x, 1e-6);
    EXPECT_NEAR(first.y, last.y, 1e-6);

    EXPECT_EQ(
        firstIndices(mesh, 12), (std::vector<quint32> {0, 65, 66, 0, 66, 1, 1, 66, 67, 1, 67, 2}));
    // The last triangle of the last band closes on the horizon's end.
    EXPECT_EQ(std::vector<quint32>(mesh.indices.end() - 3, mesh.indices.end()),
        (std::vector<quint32> {15 * 65 + 63, 16 * 65 + 64, 15 * 65 + 64}));
}

TEST(FisheyeMesh, PanoramaUnrollsOneTurnFromTheCentreToTheRim)
{
    const QFisheyeMesh mesh = fisheyePanoramaMesh();
    ASSERT_EQ(mesh.vertexCount(), 1026);
    ASSERT_EQ(mesh.indexCount(), 3072);

    // The lower row is the centre of the circle, the upper its rim.
    for (int c = 0; c < 513; c += 64) {
        const Vertex lower = vertexAt(mesh, c);
        const Vertex upper = vertexAt(mesh, 513 + c);
        EXPECT_FLOAT_EQ(lower.x, c / 256.0f - 1);
        EXPECT_FLOAT_EQ(lower.y, -1);
        EXPECT_FLOAT_EQ(upper.y, 1);
        EXPECT_FLOAT_EQ(lower.z, 0);
        EXPECT_NEAR(lower.u, 0.5, 1e-6);
        EXPECT_NEAR(lower.v, 0.5, 1e-6);
        EXPECT_NEAR(std::hypot(upper.u - 0.5, upper.v - 0.5), 0.5, 1e-6) << c;
    }
    // Left end at 3/2 of a half turn: straight down; the middle straight up;
    // both ends meet.
    const Vertex left = vertexAt(mesh, 513);
    const Vertex middle = vertexAt(mesh, 513 + 256);
    const Vertex right = vertexAt(mesh, 513 + 512);
    EXPECT_NEAR(left.u, 0.5, 1e-6);
    EXPECT_NEAR(left.v, 0, 1e-6);
    EXPECT_NEAR(middle.u, 0.5, 1e-6);
    EXPECT_NEAR(middle.v, 1, 1e-6);
    EXPECT_NEAR(right.u, left.u, 1e-6);
    EXPECT_NEAR(right.v, left.v, 1e-6);

    EXPECT_EQ(firstIndices(mesh, 6), (std::vector<quint32> {0, 513, 514, 0, 514, 1}));
    EXPECT_EQ(std::vector<quint32>(mesh.indices.end() - 3, mesh.indices.end()),
        (std::vector<quint32> {511, 1025, 512}));
}
