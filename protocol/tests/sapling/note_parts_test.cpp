// The symmetric parts of Sapling note encryption and the diversifier
// permutation, against the published vectors.

#include <gtest/gtest.h>

#include "protocol/src/sapling/ff1.hpp"
#include "protocol/src/sapling/note_plaintext.hpp"
#include "protocol/src/sapling/prf.hpp"
#include "protocol/tests/sapling/vectors.hpp"

using namespace protocol::sapling;
using namespace sapling_vectors;
using testsupport::to_hex;

TEST(NoteParts, KdfAeadAndPlaintextMatchTheVectors)
{
    const auto rows = load("sapling_note_encryption.json");
    ASSERT_EQ(rows.size(), 10u);
    for (const auto& row : rows) {
        const auto k_enc = kdf_sapling(array<32>(row, "shared_secret"), array<32>(row, "epk"));
        EXPECT_EQ(to_hex(k_enc), row.at("k_enc"));

        const auto c_enc = bytes(row, "c_enc");
        ASSERT_EQ(c_enc.size(), ENC_CIPHERTEXT_SIZE);
        std::array<std::uint8_t, NOTE_PLAINTEXT_SIZE> p{};
        ASSERT_TRUE(aead_open(k_enc, c_enc, p));
        EXPECT_EQ(to_hex(p), row.at("p_enc"));

        // These notes predate ZIP-212: lead byte 0x01 and the rcm in the plaintext.
        EXPECT_FALSE(decode_note_plaintext(p, Zip212::Enforced));
        auto note = decode_note_plaintext(p, Zip212::Grace);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->lead, LEAD_BYTE_RCM);
        EXPECT_EQ(to_hex(note->diversifier), row.at("default_d"));
        EXPECT_EQ(note->value, row.at("v").get<std::uint64_t>());
        EXPECT_EQ(to_hex(note->rseed), row.at("rcm"));
        EXPECT_EQ(to_hex(note->memo), row.at("memo"));
        std::array<std::uint8_t, NOTE_PLAINTEXT_SIZE> again{};
        encode_note_plaintext(*note, again);
        EXPECT_EQ(again, p);

        std::array<std::uint8_t, ENC_CIPHERTEXT_SIZE> sealed{};
        aead_seal(k_enc, p, sealed);
        EXPECT_EQ(to_hex(sealed), row.at("c_enc"));

        const auto ock = prf_ock(array<32>(row, "ovk"), array<32>(row, "cv"), array<32>(row, "cmu"), array<32>(row, "epk"));
        EXPECT_EQ(to_hex(ock), row.at("ock"));
        std::array<std::uint8_t, OUT_PLAINTEXT_SIZE> op{};
        ASSERT_TRUE(aead_open(ock, bytes(row, "c_out"), op));
        EXPECT_EQ(to_hex(op), row.at("op"));

        // A changed byte anywhere fails the tag and leaves nothing behind.
        auto bad = c_enc;
        bad[300] ^= 1;
        EXPECT_FALSE(aead_open(k_enc, bad, p));
        EXPECT_EQ(p, (std::array<std::uint8_t, NOTE_PLAINTEXT_SIZE>{}));
    }
}

TEST(NoteParts, LeadBytesByZip212Mode)
{
    struct Case {
        std::uint8_t lead;
        bool off, grace, enforced;
    };
    for (const Case c : {Case{0x00, false, false, false}, Case{0x01, true, true, false}, Case{0x02, false, true, true},
                         Case{0x03, false, false, false}}) {
        EXPECT_EQ(lead_byte_allowed(c.lead, Zip212::Off), c.off);
        EXPECT_EQ(lead_byte_allowed(c.lead, Zip212::Grace), c.grace);
        EXPECT_EQ(lead_byte_allowed(c.lead, Zip212::Enforced), c.enforced);
    }
}

TEST(NoteParts, DiversifiersAreFf1OfTheIndex)
{
    for (const char* file : {"sapling_zip32.json", "sapling_zip32_hard.json"}) {
        for (const auto& row : load(file)) {
            for (const char* prefix : {"", "internal_"}) {
                const Ff1Aes256 ff1(array<32>(row, std::string(prefix) + "dk"));
                const std::pair<const char*, Ff1Aes256::Block88> indexes[] = {
                    {"d0", {0}}, {"d1", {1}}, {"d2", {2}},
                    {"dmax", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}};
                for (const auto& [name, j] : indexes) {
                    // Only the external diversifiers are listed; a null one is not a valid diversifier.
                    if (*prefix || !present(row, name)) continue;
                    const auto d = ff1.encrypt(j);
                    EXPECT_EQ(to_hex(d), row.at(name)) << file << " " << name;
                    EXPECT_EQ(ff1.decrypt(d), j);
                }
                Ff1Aes256::Block88 x{};
                for (std::uint8_t i = 0; i < 11; ++i) x[i] = static_cast<std::uint8_t>(i * 37 + 5);
                EXPECT_EQ(ff1.decrypt(ff1.encrypt(x)), x);
                EXPECT_NE(ff1.encrypt(x), x);
            }
        }
    }
}
