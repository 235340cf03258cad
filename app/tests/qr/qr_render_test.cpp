// QR symbols of real addresses: the grid's shape and quiet zone, and the
// symbol read back by an independent decoder (zbarimg).

#include "app/src/qr/qr_render.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/tests/support/qr_decode.hpp"
#include "app/tests/support/scratch.hpp"
#include "tests/support/testdata.hpp"

namespace {

// Transparent and Sapling addresses of every network from the reference data.
std::vector<std::string> reference_addresses()
{
    const auto data = nlohmann::json::parse(testsupport::read_testdata("zcash-encodings/address_encodings.json"));
    std::vector<std::string> out;
    for (const auto& [network, address] : data["sapling_payment_address"]["encodings"].items())
        out.push_back(address.get<std::string>());
    for (const auto& pair : data["tex_zip320"]["pairs"]) out.push_back(pair["p2pkh"].get<std::string>());
    return out;
}

void expect_quiet_zone(const app::QrModules& qr)
{
    const std::size_t size = qr.size;
    const std::string light_rows(4 * size, '0');
    EXPECT_EQ(qr.modules.substr(0, 4 * size), light_rows);
    EXPECT_EQ(qr.modules.substr(qr.modules.size() - 4 * size), light_rows);
    for (std::size_t row = 0; row < size; ++row) {
        EXPECT_EQ(qr.modules.substr(row * size, 4), "0000") << "row " << row;
        EXPECT_EQ(qr.modules.substr(row * size + size - 4, 4), "0000") << "row " << row;
    }
}

TEST(RenderQr, AddressesDecodeBackWithAQuietZone)
{
    const auto dir = app_tests::scratch_dir();
    for (const std::string& address : reference_addresses()) {
        SCOPED_TRACE(address);
        const auto qr = app::render_qr(address);
        ASSERT_TRUE(qr) << qr.error();
        ASSERT_GE(qr->size, 29u);
        EXPECT_EQ((qr->size - 25) % 4, 0u);  // 4 × version + 25
        ASSERT_EQ(qr->modules.size(), qr->size * qr->size);
        EXPECT_EQ(qr->modules.find_first_not_of("01"), std::string::npos);
        expect_quiet_zone(*qr);
        const auto image = dir / "symbol.pgm";
        app_tests::write_qr_pgm(image, qr->modules, qr->size);
        EXPECT_EQ(app_tests::zbar_decode(image), address);
        EXPECT_EQ(app::render_qr(address)->modules, qr->modules);  // the same text, the same grid
    }
    std::filesystem::remove_all(dir);
}

TEST(RenderQr, SmallestVersionAtLevelM)
{
    // Version 1 at level M holds 14 bytes, version 40 holds 2331.
    EXPECT_EQ(app::render_qr(std::string(14, 'a'))->size, 29u);
    EXPECT_EQ(app::render_qr(std::string(15, 'a'))->size, 33u);
    EXPECT_EQ(app::render_qr(std::string(2331, 'a'))->size, 185u);
    // A NUL byte is data like any other.
    EXPECT_EQ(app::render_qr(std::string("a\0b", 3))->size, 29u);
    EXPECT_NE(app::render_qr(std::string("a\0b", 3))->modules, app::render_qr("a")->modules);
}

TEST(RenderQr, TooMuchDataIsRefused)
{
    const auto qr = app::render_qr(std::string(2332, 'a'));
    ASSERT_FALSE(qr);
    EXPECT_EQ(qr.error(), "QR encoding failed: data too long");
    EXPECT_EQ(app::render_qr(std::string(100000, 'a')).error(), "QR encoding failed: data too long");
}

}  // namespace
