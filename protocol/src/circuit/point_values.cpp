#include "protocol/src/circuit/point_values.hpp"

#include <cassert>

namespace protocol::circuit {

ExtendedPoint ExtendedPoint::operator+(const ExtendedPoint& o) const
{
    const Fr a = x * o.x;
    const Fr b = y * o.y;
    const Fr c = edwards_d() * t * o.t;
    const Fr d = z * o.z;
    const Fr e = (x + y) * (o.x + o.y) - a - b;
    const Fr f = d - c;
    const Fr g = d + c;
    const Fr h = b + a;
    return {e * f, g * h, f * g, e * h};
}

bool batch_invert(std::span<Fr> values)
{
    if (values.empty()) return true;
    std::vector<Fr> prefix(values.size());
    Fr acc = Fr::one();
    for (std::size_t i = 0; i < values.size(); ++i) {
        prefix[i] = acc;
        acc *= values[i];
    }
    const auto inv = acc.invert();
    if (!inv) return false;
    Fr running = *inv;
    for (std::size_t i = values.size(); i-- > 0;) {
        const Fr original = values[i];
        values[i] = running * prefix[i];
        running *= original;
    }
    return true;
}

std::vector<PointUV> to_affine(std::span<const ExtendedPoint> points)
{
    std::vector<Fr> zs;
    zs.reserve(points.size());
    for (const ExtendedPoint& p : points) zs.push_back(p.z);
    const bool ok = batch_invert(zs);
    assert(ok);
    (void)ok;
    std::vector<PointUV> out;
    out.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) out.push_back({points[i].x * zs[i], points[i].y * zs[i]});
    return out;
}

}  // namespace protocol::circuit
