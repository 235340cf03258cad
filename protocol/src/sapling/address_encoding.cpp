#include "protocol/src/sapling/address_encoding.hpp"

#include "protocol/src/encoding/bech32.hpp"

namespace protocol::sapling {

std::string encode_payment_address(std::string_view hrp, const PaymentAddress& address)
{
    const auto raw = address.to_bytes();
    return encoding::bech32_encode_bytes(hrp, raw, encoding::Bech32Variant::Bech32);
}

Result<PaymentAddress> decode_payment_address(std::string_view hrp, std::string_view text)
{
    auto decoded = encoding::bech32_decode_bytes(text);
    if (!decoded) return std::unexpected(decoded.error());
    if (decoded->variant != encoding::Bech32Variant::Bech32) return fail("sapling address: not bech32");
    if (decoded->hrp != hrp) return fail("sapling address: wrong prefix");
    if (decoded->bytes.size() != 43) return fail("sapling address: wrong length");
    auto address = PaymentAddress::from_bytes(std::span<const std::uint8_t, 43>(decoded->bytes.data(), 43));
    if (!address) return fail("sapling address: invalid diversifier or transmission key");
    return *address;
}

}  // namespace protocol::sapling
