#include "protocol/src/sapling/prf.hpp"

#include "protocol/src/hash/blake2.hpp"

namespace protocol::sapling {

std::array<std::uint8_t, 64> prf_expand(std::span<const std::uint8_t> sk,
                                        std::initializer_list<std::span<const std::uint8_t>> t)
{
    hash::Blake2bPersonal h("Zcash_ExpandSeed", 64);
    h.update(sk);
    for (auto part : t) h.update(part);
    std::array<std::uint8_t, 64> out;
    h.finish(out);
    return out;
}

std::array<std::uint8_t, 32> prf_ock(const std::array<std::uint8_t, 32>& ovk, const std::array<std::uint8_t, 32>& cv,
                                     const std::array<std::uint8_t, 32>& cmu, const std::array<std::uint8_t, 32>& epk)
{
    hash::Blake2bPersonal h("Zcash_Derive_ock", 32);
    h.update(ovk).update(cv).update(cmu).update(epk);
    std::array<std::uint8_t, 32> out;
    h.finish(out);
    return out;
}

std::array<std::uint8_t, 32> kdf_sapling(const std::array<std::uint8_t, 32>& shared_secret,
                                         const std::array<std::uint8_t, 32>& epk)
{
    hash::Blake2bPersonal h("Zcash_SaplingKDF", 32);
    h.update(shared_secret).update(epk);
    std::array<std::uint8_t, 32> out;
    h.finish(out);
    return out;
}

}  // namespace protocol::sapling
