/*
 * Turns address and memo text into a Recipient or an error. The address decides the branch:
 * Sapling is tried first, and only text that is no Sapling address of the network goes on to the
 * transparent parser.
 */
#include "wallet/src/shield/recipient.hpp"

#include "chain_protocol/src/memo/memo.hpp"
#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/text.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"

namespace wallet {

std::expected<Recipient, WalletError> parse_recipient(chain::Network network, std::string_view address,
                                                      std::optional<std::string_view> memo)
{
    const std::string_view trimmed = platform::trim_unicode_whitespace(address);
    // An empty memo counts as none, so it does not stop a transparent send.
    const bool has_memo = memo && !memo->empty();

    if (sapling_address_from_text(network, trimmed)) {
        chain::EncodedMemo field = chain::empty_memo();
        if (has_memo) {
            // The limit counts bytes, not characters: 200 three-byte characters are 600 bytes and
            // are refused.
            if (memo->size() > chain::MEMO_SIZE)
                return std::unexpected(WalletError::invalid_amount("memo is longer than 512 bytes"));
            auto decoded = chain::memo_from_text(*memo);
            if (!decoded) return std::unexpected(WalletError::invalid_amount("memo is not UTF-8 text"));
            field = chain::encode_memo(std::move(*decoded));
        }
        return Recipient{Recipient::Kind::Sapling, std::string(trimmed), chain::to_hex(field)};
    }

    // A bad address is reported before a misplaced memo.
    if (auto parsed = parse_t_address(network, trimmed); !parsed) return std::unexpected(std::move(parsed.error()));
    if (has_memo)
        return std::unexpected(WalletError::invalid_address("a memo needs a shielded (Sapling) recipient"));
    return Recipient{Recipient::Kind::Transparent, std::string(trimmed), {}};
}

}  // namespace wallet
