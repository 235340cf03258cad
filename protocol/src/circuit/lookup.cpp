/*
 * Selects a constant table point by secret or public bits using two constraints per lookup. The
 * table entry is written as a sum of coefficients over products of the bits, so one AND of two
 * bits makes the rest linear except for a single multiplication by the remaining bit. Native
 * selection supplies the values, while the constraints use only the precomputed coefficients.
 */
#include "protocol/src/circuit/lookup.hpp"

#include "protocol/src/circuit/point_values.hpp"

namespace protocol::circuit {

using groth16::ONE;

std::pair<AllocatedNum, AllocatedNum> lookup3_xy(ConstraintSystem& cs, const std::array<Boolean, 3>& bits,
                                                 const LookupTable<8>& table)
{
    std::optional<Fr> xv;
    std::optional<Fr> yv;
    if (auto b0 = bits[0].value(), b1 = bits[1].value(), b2 = bits[2].value(); b0 && b1 && b2) {
        const CoordPair p = select_entry(table.points, *b0, *b1, *b2);
        xv = p.x;
        yv = p.y;
    }
    const AllocatedNum res_x = AllocatedNum::alloc(cs, xv);
    const AllocatedNum res_y = AllocatedNum::alloc(cs, yv);

    const auto& xc = table.x_coefficients;
    const auto& yc = table.y_coefficients;

    // One AND is shared by both coordinates, which then take one constraint each.
    const Boolean precomp = Boolean::and_of(cs, bits[1], bits[2]);

    auto enforce_coordinate = [&](const std::array<Fr, 8>& c, const AllocatedNum& res) {
        // Terms containing bit 0 are gathered on the left and multiplied by it; the others move to
        // the right. For index 5 (bits 1, 0, 1) this reads (c1 + c5) * 1 = res - c0 - c4, so res =
        // c0 + c1 + c4 + c5, which is entry 5.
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
                                                         const LookupTable<4>& table)
{
    std::optional<Fr> yv;
    if (auto b0 = bits[0].value(), b1 = bits[1].value(), sign = bits[2].value(); b0 && b1 && sign) {
        const Fr y = select_entry(table.points, *b0, *b1).y;
        yv = Fr::conditional_select(y, -y, *sign);
    }
    const AllocatedNum y = AllocatedNum::alloc(cs, yv);

    const auto& xc = table.x_coefficients;
    const auto& yc = table.y_coefficients;

    const Boolean precomp = Boolean::and_of(cs, bits[0], bits[1]);

    // x is linear in the bits and their AND, so it needs no variable or constraint of its own.
    Num x;
    x.add_bool_with_coeff(Boolean::constant(true), xc[0b00]);
    x.add_bool_with_coeff(bits[0], xc[0b01]);
    x.add_bool_with_coeff(bits[1], xc[0b10]);
    x.add_bool_with_coeff(precomp, xc[0b11]);

    LinearCombination y_lc = precomp.lc(yc[0b11]);
    bits[1].append_to(y_lc, yc[0b10]);
    bits[0].append_to(y_lc, yc[0b01]);
    y_lc.add(ONE, yc[0b00]);

    // 2 y_lc * sign = y_lc - y. A clear sign gives y = y_lc, and a set one gives y = -y_lc.
    LinearCombination a;
    a.add(y_lc).add(y_lc);
    LinearCombination c;
    c.add(y_lc).sub(y.var);
    cs.enforce(a, bits[2].lc(Fr::one()), c);

    return {std::move(x), Num::from(y)};
}

}  // namespace protocol::circuit
