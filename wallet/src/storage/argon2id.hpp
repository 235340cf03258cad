#pragma once
// Argon2id (version 19) over a password's bytes as given. libsodium's vector
// code computes it wherever its parameters allow: one lane, a 16-byte salt,
// at least 16 bytes of output, and memory this machine has. Every other case
// goes to the portable libargon2, whose results are the same function.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace wallet {

struct Argon2idCost {
    std::uint32_t m_cost_kib = 0;
    std::uint32_t t_cost = 0;
    std::uint32_t lanes = 0;
};

// Fills `out`. A failure carries libargon2's message with its first letter
// lowered (for instance "memory allocation error" when the memory exceeds
// this machine's physical memory).
[[nodiscard]] std::expected<void, std::string> argon2id(std::span<std::uint8_t> out, std::string_view password,
                                                        std::span<const std::uint8_t> salt, const Argon2idCost& cost);

// The two computations behind argon2id, for the tests that compare them.
// argon2id_portable takes any parameters libargon2 accepts (all lanes on
// the calling thread, no thread started); argon2id_vector returns false,
// with `out` zeroed, where libsodium does not compute the parameters or
// fails.
[[nodiscard]] std::expected<void, std::string> argon2id_portable(std::span<std::uint8_t> out,
                                                                 std::string_view password,
                                                                 std::span<const std::uint8_t> salt,
                                                                 const Argon2idCost& cost);
[[nodiscard]] bool argon2id_vector(std::span<std::uint8_t> out, std::string_view password,
                                   std::span<const std::uint8_t> salt, const Argon2idCost& cost);

}  // namespace wallet
