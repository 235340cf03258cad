#include "wallet/src/storage/argon2id.hpp"

#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/src/process.hpp"

namespace wallet {

namespace {

std::uint64_t memory_limit_bytes()
{
    static const std::uint64_t limit = platform::physical_memory_bytes();
    return limit;
}

// libargon2's memory comes through this allocator, which refuses a request
// larger than the machine's physical memory: such a cost can never complete
// and must fail cleanly rather than exhaust the system.
int bounded_allocate(std::uint8_t** memory, std::size_t bytes)
{
    const std::uint64_t limit = memory_limit_bytes();
    *memory = nullptr;
    if (limit != 0 && bytes > limit) return ARGON2_MEMORY_ALLOCATION_ERROR;
    *memory = static_cast<std::uint8_t*>(std::malloc(bytes));
    return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

void release_memory(std::uint8_t* memory, std::size_t)
{
    std::free(memory);  // the library has wiped it already
}

std::string lower_first(std::string text)
{
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string library_message(int code)
{
    return lower_first(argon2_error_message(code));
}

bool sodium_ready()
{
    // sodium_init also picks the fastest Argon2 code for this processor.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool vector_computes(std::size_t out_size, std::size_t password_size, std::size_t salt_size, const Argon2idCost& cost)
{
    const std::uint64_t limit = memory_limit_bytes();
    const std::uint64_t memory_bytes = static_cast<std::uint64_t>(cost.m_cost_kib) * 1024;
    return cost.lanes == 1 && salt_size == crypto_pwhash_argon2id_SALTBYTES &&
           out_size >= crypto_pwhash_argon2id_BYTES_MIN && out_size <= crypto_pwhash_argon2id_BYTES_MAX &&
           password_size <= crypto_pwhash_argon2id_PASSWD_MAX &&
           cost.t_cost >= crypto_pwhash_argon2id_OPSLIMIT_MIN &&
           memory_bytes >= crypto_pwhash_argon2id_MEMLIMIT_MIN && memory_bytes <= crypto_pwhash_argon2id_MEMLIMIT_MAX &&
           (limit == 0 || memory_bytes <= limit);
}

}  // namespace

std::expected<void, std::string> argon2id_portable(std::span<std::uint8_t> out, std::string_view password,
                                                   std::span<const std::uint8_t> salt, const Argon2idCost& cost)
{
    if (password.size() > 0xFFFFFFFFULL) return std::unexpected(library_message(ARGON2_PWD_TOO_LONG));
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = static_cast<std::uint32_t>(out.size());
    // The library only reads the password (no clearing flag is set).
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = salt.empty() ? nullptr : const_cast<std::uint8_t*>(salt.data());
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.t_cost = cost.t_cost;
    ctx.m_cost = cost.m_cost_kib;
    ctx.lanes = cost.lanes;
    // The lanes are computed one after another on this thread. With more
    // threads libargon2 starts one thread per lane for every slice of every
    // pass, so a file asking for a thousand tiny lanes costs a million thread
    // starts; one by one, the time follows memory times passes alone, the
    // same as for one lane, and the result does not change.
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.allocate_cbk = bounded_allocate;
    ctx.free_cbk = release_memory;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2_ctx(&ctx, Argon2_id);
    if (rc != ARGON2_OK) return std::unexpected(library_message(rc));
    return {};
}

bool argon2id_vector(std::span<std::uint8_t> out, std::string_view password, std::span<const std::uint8_t> salt,
                     const Argon2idCost& cost)
{
    if (!vector_computes(out.size(), password.size(), salt.size(), cost) || !sodium_ready()) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        return false;
    }
    // libsodium takes its memory with mmap and returns it to the system at
    // the end, so no derived block stays readable in this process.
    const int rc = crypto_pwhash_argon2id(out.data(), out.size(), password.data(), password.size(), salt.data(),
                                          cost.t_cost, static_cast<std::size_t>(cost.m_cost_kib) * 1024,
                                          crypto_pwhash_argon2id_ALG_ARGON2ID13);
    if (rc != 0) {
        sodium_memzero(out.data(), out.size());
        return false;
    }
    return true;
}

std::expected<void, std::string> argon2id(std::span<std::uint8_t> out, std::string_view password,
                                          std::span<const std::uint8_t> salt, const Argon2idCost& cost)
{
    if (password.size() > 0xFFFFFFFFULL) return std::unexpected(library_message(ARGON2_PWD_TOO_LONG));
    if (argon2id_vector(out, password, salt, cost)) return {};
    return argon2id_portable(out, password, salt, cost);
}

}  // namespace wallet
