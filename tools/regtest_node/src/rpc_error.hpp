#pragma once
// A JSON-RPC error as the node answers it: the code and message of the
// Bitcoin-family node errors.

#include <cstdint>
#include <expected>
#include <string>

namespace regtest {

struct RpcError {
    std::int64_t code = 0;
    std::string message;
    bool operator==(const RpcError&) const = default;
};

template <class T>
using Outcome = std::expected<T, RpcError>;

inline std::unexpected<RpcError> rpc_fail(std::int64_t code, std::string message)
{
    return std::unexpected(RpcError{code, std::move(message)});
}

// JSON-RPC 2.0 errors.
inline constexpr std::int64_t RPC_PARSE_ERROR = -32700;
inline constexpr std::int64_t RPC_INVALID_REQUEST = -32600;
inline constexpr std::int64_t RPC_METHOD_NOT_FOUND = -32601;
// The node's own errors.
inline constexpr std::int64_t RPC_MISC_ERROR = -1;
inline constexpr std::int64_t RPC_TYPE_ERROR = -3;
inline constexpr std::int64_t RPC_INVALID_ADDRESS_OR_KEY = -5;
inline constexpr std::int64_t RPC_INVALID_PARAMETER = -8;
inline constexpr std::int64_t RPC_DESERIALIZATION_ERROR = -22;
inline constexpr std::int64_t RPC_TRANSACTION_ERROR = -25;
inline constexpr std::int64_t RPC_TRANSACTION_REJECTED = -26;
inline constexpr std::int64_t RPC_TRANSACTION_ALREADY_IN_CHAIN = -27;

// Reject codes that a refusal's message starts with ("16: ...").
inline constexpr int REJECT_INVALID = 16;
inline constexpr int REJECT_DUPLICATE = 18;
inline constexpr int REJECT_NONSTANDARD = 64;
inline constexpr int REJECT_INSUFFICIENTFEE = 66;
inline constexpr int REJECT_HIGHFEE = 256;

// A refused transaction: -26 with "<reject code>: <reason>".
inline std::unexpected<RpcError> reject(int reject_code, const std::string& reason)
{
    return rpc_fail(RPC_TRANSACTION_REJECTED, std::to_string(reject_code) + ": " + reason);
}

}  // namespace regtest
