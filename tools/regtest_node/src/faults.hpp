#pragma once
// Faults that tests ask the node to inject into its next HTTP answers: an
// HTTP status with a short text body, a delay before the normal answer, a
// body that is not JSON, or a connection closed before the answer's body.
// Each fault covers a number of requests, in the order they arrive. A fault
// that names a JSON-RPC method covers only lone requests calling that
// method, and lets every other request through: a test aims it at the
// request it means while other work may still ask the node.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace regtest {

enum class FaultKind : std::uint8_t { Status, Delay, BadJson, Drop };

struct Fault {
    FaultKind kind = FaultKind::Status;
    int status = 503;                      // Status
    std::chrono::milliseconds delay{0};    // Delay
    std::string method{};                  // only requests calling this method; empty: any request
};

class FaultPlan {
public:
    // The fault for the next `count` requests, after those already planned.
    void add(const Fault& fault, std::uint32_t count);
    void clear();
    // The fault for the request that just arrived, if any (used up): the
    // first planned one that names no method or names `method`, the
    // request's JSON-RPC method (empty for a batch or a page).
    std::optional<Fault> next(std::string_view method = {});
    std::size_t pending() const;

private:
    mutable std::mutex m_mutex;
    std::deque<Fault> m_faults;
};

// "status", "delay", "badjson", "drop".
std::optional<FaultKind> fault_kind_from_name(const std::string& name);

}  // namespace regtest
