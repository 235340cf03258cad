/*
 * Checks fixed known answers for four hash functions, then the personalised BLAKE2 variants. The
 * second test shows that a different personalisation string gives a different digest, and that an
 * incremental hasher fed in pieces ends with the same digest as the one-shot call.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/src/hash/blake2.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "tests/support/testdata.hpp"

using namespace protocol::hash;
using testsupport::to_hex;

namespace {
// The span borrows from s. A literal becomes a temporary string that lives until the end of the
// full expression, so use the result inside the same call and never store it.
std::span<const std::uint8_t> bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

TEST(Hashes, KnownAnswers)
{
    EXPECT_EQ(to_hex(sha256(bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(to_hex(sha256d(bytes(""))), "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");
    EXPECT_EQ(to_hex(ripemd160(bytes("abc"))), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    EXPECT_EQ(to_hex(blake2b512(bytes("abc"))),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

TEST(Hashes, PersonalisationChangesTheDigest)
{
    auto a = blake2s256_personal("Zcash_gd", bytes("x"));
    auto b = blake2s256_personal("Zcash_G_", bytes("x"));
    EXPECT_NE(a, b);
    Blake2sPersonal inc("Zcash_gd");
    // An empty update must leave the state as it was, so this equals the one-shot hash of "x".
    inc.update(bytes("")).update(bytes("x"));
    EXPECT_EQ(inc.finish(), a);

    std::array<std::uint8_t, 32> one, two;
    blake2b_personal("ZcashPrevoutHash", bytes("abc"), one);
    Blake2bPersonal h("ZcashPrevoutHash", 32);
    h.update(bytes("a")).update(bytes("bc"));
    h.finish(two);
    EXPECT_EQ(one, two);
}
