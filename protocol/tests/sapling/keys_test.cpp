// Sapling key components, ZIP-32 derivation and addresses against the
// published vectors.

#include <gtest/gtest.h>

#include "protocol/src/sapling/keys.hpp"
#include "protocol/src/sapling/note.hpp"
#include "protocol/src/sapling/prf.hpp"
#include "protocol/src/sapling/zip32.hpp"
#include "protocol/tests/sapling/vectors.hpp"

using namespace protocol;
using namespace protocol::sapling;
using namespace sapling_vectors;
using testsupport::to_hex;

namespace {

std::vector<std::uint8_t> seed_0_to_31()
{
    std::vector<std::uint8_t> seed(32);
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i);
    return seed;
}

void expect_fvk_fields(const Row& row, const FullViewingKey& fvk, const DiversifierKey& dk, const std::string& where)
{
    EXPECT_EQ(to_hex(fvk.ak_bytes()), row.at("ak")) << where;
    EXPECT_EQ(to_hex(fvk.nk_bytes()), row.at("nk")) << where;
    EXPECT_EQ(to_hex(fvk.ovk()), row.at("ovk")) << where;
    EXPECT_EQ(to_hex(fvk.ivk().to_bytes()), row.at("ivk")) << where;
    EXPECT_EQ(to_hex(dk), row.at("dk")) << where;
    EXPECT_EQ(to_hex(fvk_fingerprint(fvk)), row.at("fp")) << where;
}

void expect_internal_fields(const Row& row, const DiversifiableFullViewingKey& external, const std::string& where)
{
    const auto internal = external.derive_internal();
    EXPECT_EQ(to_hex(internal.fvk().ak_bytes()), row.at("ak")) << where;
    EXPECT_EQ(to_hex(internal.fvk().nk_bytes()), row.at("internal_nk")) << where;
    EXPECT_EQ(to_hex(internal.ovk()), row.at("internal_ovk")) << where;
    EXPECT_EQ(to_hex(internal.dk()), row.at("internal_dk")) << where;
    EXPECT_EQ(to_hex(internal.ivk().to_bytes()), row.at("internal_ivk")) << where;
    EXPECT_EQ(to_hex(fvk_fingerprint(internal.fvk())), row.at("internal_fp")) << where;
}

void expect_diversifiers(const Row& row, const DiversifiableFullViewingKey& dfvk, const std::string& where)
{
    const std::pair<const char*, DiversifierIndex> indexes[] = {
        {"d0", 0}, {"d1", 1}, {"d2", 2}, {"dmax", DIVERSIFIER_INDEX_END - 1}};
    for (const auto& [name, j] : indexes) {
        const auto d = dfvk.diversifier(j);
        if (present(row, name)) {
            ASSERT_TRUE(d) << where << " " << name;
            EXPECT_EQ(to_hex(*d), row.at(name)) << where << " " << name;
        } else {
            EXPECT_FALSE(d) << where << " " << name;
        }
    }
}

}  // namespace

TEST(SaplingKeys, KeyComponentsMatchTheVectors)
{
    for (const auto& row : load("sapling_key_components.json")) {
        const auto sk = bytes(row, "sk");
        const auto expsk = ExpandedSpendingKey::from_spending_key(sk);
        EXPECT_EQ(to_hex(expsk.ask.to_bytes_le()), row.at("ask"));
        EXPECT_EQ(to_hex(expsk.nsk.to_bytes_le()), row.at("nsk"));
        EXPECT_EQ(to_hex(expsk.ovk), row.at("ovk"));
        const auto fvk = FullViewingKey::from_expanded(expsk);
        EXPECT_EQ(to_hex(fvk.ak_bytes()), row.at("ak"));
        EXPECT_EQ(to_hex(fvk.nk_bytes()), row.at("nk"));
        EXPECT_EQ(to_hex(fvk.ivk().to_bytes()), row.at("ivk"));

        // The default diversifier of a bare spending key: the first i whose
        // PRF^expand(sk, [3, i]) gives a valid diversifier.
        std::optional<PaymentAddress> address;
        for (std::uint8_t i = 0; !address; ++i) {
            const std::uint8_t t[2] = {0x03, i};
            const auto wide = prf_expand(sk, {t});
            Diversifier d;
            std::copy_n(wide.begin(), 11, d.begin());
            address = fvk.ivk().address(d);
        }
        EXPECT_EQ(to_hex(address->diversifier()), row.at("default_d"));
        EXPECT_EQ(to_hex(address->pk_d_bytes()), row.at("default_pk_d"));

        const auto note = Note::from_parts(*address, row.at("note_v").get<std::uint64_t>(),
                                           Rseed(LEAD_BYTE_RCM, array<32>(row, "note_r")));
        ASSERT_TRUE(note);
        EXPECT_EQ(to_hex(note->cmu()), row.at("note_cmu"));
        EXPECT_EQ(to_hex(note->nullifier(fvk, row.at("note_pos").get<std::uint64_t>())), row.at("note_nf"));
    }
}

TEST(SaplingKeys, Zip32DerivationMatchesTheVectors)
{
    const auto seed = seed_0_to_31();
    const auto master = ExtendedSpendingKey::master(seed);

    // m, m/1, m/1/2', then the full viewing key of m/1/2' and its child 3.
    const auto rows = load("sapling_zip32.json");
    ASSERT_EQ(rows.size(), 5u);
    const ExtendedSpendingKey keys[] = {master, master.derive_child(1), master.derive_child(1).derive_child(2 | HARDENED)};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& row = rows[i];
        const std::string where = "zip32 row " + std::to_string(i);
        EXPECT_EQ(to_hex(keys[i].expanded().ask.to_bytes_le()), row.at("ask")) << where;
        EXPECT_EQ(to_hex(keys[i].expanded().nsk.to_bytes_le()), row.at("nsk")) << where;
        EXPECT_EQ(to_hex(keys[i].chain_code()), row.at("c")) << where;
        EXPECT_EQ(to_hex(keys[i].to_bytes()), row.at("xsk")) << where;
        const auto xfvk = keys[i].to_extended_full_viewing_key();
        EXPECT_EQ(to_hex(xfvk.to_bytes()), row.at("xfvk")) << where;
        expect_fvk_fields(row, xfvk.full_viewing_key(), xfvk.diversifier_key(), where);
        expect_diversifiers(row, xfvk.to_diversifiable_full_viewing_key(), where);
        expect_internal_fields(row, xfvk.to_diversifiable_full_viewing_key(), where);
        const auto internal = keys[i].derive_internal();
        EXPECT_EQ(to_hex(internal.expanded().nsk.to_bytes_le()), row.at("internal_nsk")) << where;
        EXPECT_EQ(to_hex(internal.to_bytes()), row.at("internal_xsk")) << where;
        EXPECT_EQ(to_hex(internal.to_extended_full_viewing_key().to_bytes()), row.at("internal_xfvk")) << where;
        EXPECT_EQ(to_hex(xfvk.derive_internal().to_bytes()), row.at("internal_xfvk")) << where;
    }
    const auto xfvk = keys[2].to_extended_full_viewing_key();
    EXPECT_EQ(to_hex(xfvk.to_bytes()), rows[3].at("xfvk"));
    EXPECT_FALSE(xfvk.derive_child(3 | HARDENED));
    const auto child = xfvk.derive_child(3);
    ASSERT_TRUE(child);
    EXPECT_EQ(to_hex(child->to_bytes()), rows[4].at("xfvk"));
    expect_fvk_fields(rows[4], child->full_viewing_key(), child->diversifier_key(), "zip32 row 4");
    expect_diversifiers(rows[4], child->to_diversifiable_full_viewing_key(), "zip32 row 4");
    expect_internal_fields(rows[4], child->to_diversifiable_full_viewing_key(), "zip32 row 4");
    EXPECT_EQ(to_hex(child->derive_internal().to_bytes()), rows[4].at("internal_xfvk"));
    // A non-hardened child of the spending key has the full viewing key of the viewing key's child.
    EXPECT_EQ(keys[2].derive_child(3).full_viewing_key(), child->full_viewing_key());
}

TEST(SaplingKeys, HardenedPathMatchesTheVectors)
{
    const auto rows = load("sapling_zip32_hard.json");
    ASSERT_EQ(rows.size(), 4u);
    auto key = ExtendedSpendingKey::master(seed_0_to_31());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) key = key.derive_child(static_cast<std::uint32_t>(i) | HARDENED);
        const auto& row = rows[i];
        const std::string where = "hardened row " + std::to_string(i);
        EXPECT_EQ(to_hex(key.to_bytes()), row.at("xsk")) << where;
        const auto dfvk = key.to_diversifiable_full_viewing_key();
        expect_fvk_fields(row, dfvk.fvk(), dfvk.dk(), where);
        expect_diversifiers(row, dfvk, where);
        expect_internal_fields(row, dfvk, where);
        EXPECT_EQ(to_hex(key.derive_internal().to_bytes()), row.at("internal_xsk")) << where;
    }
}

TEST(SaplingKeys, AccountViewingKeysMatchTheUnifiedVectors)
{
    std::size_t checked = 0;
    for (const auto& row : load("unified_full_viewing_keys.json")) {
        if (!present(row, "sapling_fvk_bytes")) continue;
        const auto seed = bytes(row, "root_seed");
        const std::uint32_t path[] = {32 | HARDENED, 133 | HARDENED, row.at("account").get<std::uint32_t>() | HARDENED};
        const auto account = ExtendedSpendingKey::master(seed).derive_path(path);
        const auto dfvk = account.to_diversifiable_full_viewing_key();
        EXPECT_EQ(to_hex(dfvk.to_bytes()), row.at("sapling_fvk_bytes"));
        const auto again = DiversifiableFullViewingKey::from_bytes(array<128>(row, "sapling_fvk_bytes"));
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, dfvk);
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

TEST(SaplingKeys, AddressesByIndexAndTheirOwner)
{
    const auto key = ExtendedSpendingKey::master(seed_0_to_31()).derive_child(1 | HARDENED);
    const auto dfvk = key.to_diversifiable_full_viewing_key();
    const auto [j0, a0] = dfvk.default_address();
    EXPECT_EQ(dfvk.find_address(0)->first, j0);
    EXPECT_EQ(dfvk.address(j0), a0);
    const auto next = dfvk.find_address(j0 + 1);
    ASSERT_TRUE(next);
    EXPECT_GT(next->first, j0);
    EXPECT_NE(next->second, a0);
    for (DiversifierIndex j = 0; j < j0; ++j) EXPECT_FALSE(dfvk.address(j));

    EXPECT_EQ(dfvk.decrypt_diversifier(next->second), (std::pair{next->first, Scope::External}));
    const auto internal = dfvk.derive_internal();
    const auto change = internal.default_address();
    EXPECT_EQ(dfvk.decrypt_diversifier(change.second), (std::pair{change.first, Scope::Internal}));
    const auto other = ExtendedSpendingKey::master(seed_0_to_31()).to_diversifiable_full_viewing_key();
    EXPECT_FALSE(dfvk.decrypt_diversifier(other.default_address().second));

    EXPECT_FALSE(dfvk.find_address(DIVERSIFIER_INDEX_END));
    EXPECT_FALSE(dfvk.address(DIVERSIFIER_INDEX_END));

    const auto raw = a0.to_bytes();
    EXPECT_EQ(PaymentAddress::from_bytes(raw), a0);
}

TEST(SaplingKeys, ViewingKeysDifferWhenAnyPartDiffers)
{
    const auto dfvk = ExtendedSpendingKey::master(seed_0_to_31()).to_diversifiable_full_viewing_key();
    const auto& fvk = dfvk.fvk();
    OutgoingViewingKey other_ovk = fvk.ovk();
    other_ovk[31] ^= 1;
    DiversifierKey other_dk = dfvk.dk();
    other_dk[0] ^= 1;
    const auto internal = dfvk.derive_internal();
    const struct {
        const char* what;
        DiversifiableFullViewingKey key;
        bool equal;
    } cases[] = {
        {"a copy", DiversifiableFullViewingKey(fvk, dfvk.dk()), true},
        {"another ak", DiversifiableFullViewingKey(FullViewingKey::from_points(fvk.nk(), fvk.nk(), fvk.ovk()), dfvk.dk()), false},
        {"another nk", DiversifiableFullViewingKey(FullViewingKey::from_points(fvk.ak(), internal.fvk().nk(), fvk.ovk()), dfvk.dk()), false},
        {"another ovk", DiversifiableFullViewingKey(FullViewingKey::from_points(fvk.ak(), fvk.nk(), other_ovk), dfvk.dk()), false},
        {"another dk", DiversifiableFullViewingKey(fvk, other_dk), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.key == dfvk, c.equal) << c.what;
        EXPECT_EQ(c.key.fvk() == fvk, c.equal || std::string_view(c.what) == "another dk") << c.what;
    }
}
