/*
 * Builds two textured triangle meshes by walking a regular grid of points, row by row, and then
 * joining neighbouring rows. The index arithmetic relies on that row order, so vertices must be
 * appended exactly as the loops do.
 */
#include "client/video/fisheyemesh.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

void addVertex(QFisheyeMesh &mesh, double x, double y, double z, double u, double v)
{
    for (const double value : {x, y, z, u, v})
        mesh.vertices.push_back(float(value));
}

// Splits one grid cell into two triangles that share a diagonal. With i = 0 and rows of 65 they
// are 0, 65, 66 and 0, 66, 1.
void addQuad(QFisheyeMesh &mesh, quint32 i, quint32 rowLength)
{
    for (const quint32 index : {i, i + rowLength, i + rowLength + 1, i, i + rowLength + 1, i + 1})
        mesh.indices.push_back(index);
}

} // namespace

QFisheyeMesh fisheyeHemisphereMesh()
{
    constexpr int kRings = 17;
    constexpr int kPoints = 65;
    QFisheyeMesh mesh;
    mesh.vertices.reserve(size_t(kRings * kPoints * QFisheyeMesh::kFloatsPerVertex));
    for (int r = 0; r < kRings; ++r) {
        // Elevation falls from 90 degrees at ring 0 to 0 at ring 16.
        const double phi = kPi / 2 - r * kPi / 32;
        for (int k = 0; k < kPoints; ++k) {
            // Point 64 completes the turn and repeats the position of point 0, which closes the
            // seam.
            const double theta = k * kPi / 32;
            const double x = std::cos(theta) * std::cos(phi);
            const double y = std::sin(theta) * std::cos(phi);
            const double z = std::sin(phi);
            const double s = std::hypot(x, y);
            double u = 0.5;
            double v = 0.5;
            // Rounding can leave s slightly above zero at the pole, so ring 0 is excluded by index
            // and keeps the texture centre.
            if (r != 0 && s > 0) {
                // The angle from the pole as a share of 90 degrees: ring 8 lies at 45 degrees, so
                // p is 0.5, halfway to the rim.
                const double p = std::atan2(s, z) / (kPi / 2);
                u = (1 - (x / s) * p) / 2;
                v = (1 + (y / s) * p) / 2;
            }
            addVertex(mesh, x, y, z, u, v);
        }
    }
    mesh.indices.reserve(size_t((kRings - 1) * (kPoints - 1) * 6));
    for (int b = 0; b < kRings - 1; ++b)
        for (int k = 0; k < kPoints - 1; ++k)
            addQuad(mesh, quint32(kPoints * b + k), kPoints);
    return mesh;
}

QFisheyeMesh fisheyePanoramaMesh()
{
    constexpr int kPoints = 513;
    QFisheyeMesh mesh;
    mesh.vertices.reserve(size_t(2 * kPoints * QFisheyeMesh::kFloatsPerVertex));
    for (int j = 0; j < 2; ++j) {
        for (int c = 0; c < kPoints; ++c) {
            const double x = c / 256.0 - 1;
            const double y = 2 * j - 1;
            // Runs from 3/2 pi at x = -1 down to -pi/2 at x = 1, one full turn.
            const double alpha = (1 - x) * kPi - kPi / 2;
            // The radius is 0 for the lower row and 0.5, the rim, for the upper.
            const double rho = (y + 1) / 4;
            addVertex(mesh, x, y, 0, rho * std::cos(alpha) + 0.5, rho * std::sin(alpha) + 0.5);
        }
    }
    mesh.indices.reserve(size_t((kPoints - 1) * 6));
    for (int c = 0; c < kPoints - 1; ++c)
        addQuad(mesh, quint32(c), kPoints);
    return mesh;
}
