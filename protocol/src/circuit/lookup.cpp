#include "protocol/src/circuit/lookup.hpp"

namespace protocol::circuit {

using groth16::ONE;

std::pair<AllocatedNum, AllocatedNum> lookup3_xy(ConstraintSystem& cs, const std::array<Boolean, 3>& bits,
                                                 std::span<const CoordPair, 8> coords)
{
    std::optional<std::size_t> index;
    if (auto b0 = bits[0].value(), b1 = bits[1].value(), b2 = bits[2].value(); b0 && b1 && b2)
        index = (*b0 ? 1 : 0) + (*b1 ? 2 : 0) + (*b2 ? 4 : 0);

    std::optional<Fr> xv;
    std::optional<Fr> yv;
    if (index) {
        xv = coords[*index].x;
        yv = coords[*index].y;
    }
    const AllocatedNum res_x = AllocatedNum::alloc(cs, xv);
    const AllocatedNum res_y = AllocatedNum::alloc(cs, yv);

    std::array<Fr, 8> xs;
    std::array<Fr, 8> ys;
    for (std::size_t i = 0; i < 8; ++i) {
        xs[i] = coords[i].x;
        ys[i] = coords[i].y;
    }
    const auto xc = subset_coefficients(xs);
    const auto yc = subset_coefficients(ys);

    const Boolean precomp = Boolean::and_of(cs, bits[1], bits[2]);

    auto enforce_coordinate = [&](const std::array<Fr, 8>& c, const AllocatedNum& res) {
        LinearCombination a;
        a.add(ONE, c[0b001]);
        bits[1].append_to(a, c[0b011]);
        bits[2].append_to(a, c[0b101]);
        precomp.append_to(a, c[0b111]);
        LinearCombination cc(res.var);
        cc.sub(ONE, c[0b000]);
        bits[1].append_to(cc, -c[0b010]);
        bits[2].append_to(cc, -c[0b100]);
        precomp.append_to(cc, -c[0b110]);
        cs.enforce(a, bits[0].lc(Fr::one()), cc);
    };
    enforce_coordinate(xc, res_x);
    enforce_coordinate(yc, res_y);
    return {res_x, res_y};
}

std::pair<Num, Num> lookup3_xy_with_conditional_negation(ConstraintSystem& cs, const std::array<Boolean, 3>& bits,
                                                         std::span<const CoordPair, 4> coords)
{
    std::optional<std::size_t> index;
    if (auto b0 = bits[0].value(), b1 = bits[1].value(); b0 && b1) index = (*b0 ? 1 : 0) + (*b1 ? 2 : 0);

    std::optional<Fr> yv;
    if (auto sign = bits[2].value(); index && sign) yv = *sign ? -coords[*index].y : coords[*index].y;
    const AllocatedNum y = AllocatedNum::alloc(cs, yv);

    std::array<Fr, 4> xs;
    std::array<Fr, 4> ys;
    for (std::size_t i = 0; i < 4; ++i) {
        xs[i] = coords[i].x;
        ys[i] = coords[i].y;
    }
    const auto xc = subset_coefficients(xs);
    const auto yc = subset_coefficients(ys);

    const Boolean precomp = Boolean::and_of(cs, bits[0], bits[1]);

    Num x;
    x.add_bool_with_coeff(Boolean::constant(true), xc[0b00]);
    x.add_bool_with_coeff(bits[0], xc[0b01]);
    x.add_bool_with_coeff(bits[1], xc[0b10]);
    x.add_bool_with_coeff(precomp, xc[0b11]);

    LinearCombination y_lc = precomp.lc(yc[0b11]);
    bits[1].append_to(y_lc, yc[0b10]);
    bits[0].append_to(y_lc, yc[0b01]);
    y_lc.add(ONE, yc[0b00]);

    LinearCombination a;
    a.add(y_lc).add(y_lc);
    LinearCombination c;
    c.add(y_lc).sub(y.var);
    cs.enforce(a, bits[2].lc(Fr::one()), c);

    return {std::move(x), Num::from(y)};
}

}  // namespace protocol::circuit
