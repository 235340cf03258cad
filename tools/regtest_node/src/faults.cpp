/*
 * Holds planned faults in a queue that tests fill and the HTTP handler threads drain, so each
 * method keeps the same mutex for its whole body.
 */
#include "tools/regtest_node/src/faults.hpp"

#include <algorithm>

namespace regtest {

namespace {
constexpr std::uint32_t MAX_PLANNED_FAULTS = 10'000;
}

void FaultPlan::add(const Fault& fault, std::uint32_t count)
{
    const std::lock_guard lock(m_mutex);
    // Queues one entry per request to cover: a count of 3 is used up by three matching requests.
    // Nothing is added beyond the cap.
    for (std::uint32_t i = 0; i < count && m_faults.size() < MAX_PLANNED_FAULTS; ++i) m_faults.push_back(fault);
}

void FaultPlan::clear()
{
    const std::lock_guard lock(m_mutex);
    m_faults.clear();
}

std::optional<Fault> FaultPlan::next(std::string_view method)
{
    const std::lock_guard lock(m_mutex);
    // Entries passed over stay in place: a call to "y" skips a fault for "x", which remains first.
    const auto it = std::find_if(m_faults.begin(), m_faults.end(),
                                 [&](const Fault& f) { return f.method.empty() || f.method == method; });
    if (it == m_faults.end()) return std::nullopt;
    Fault f = std::move(*it);
    m_faults.erase(it);
    return f;
}

std::size_t FaultPlan::pending() const
{
    const std::lock_guard lock(m_mutex);
    return m_faults.size();
}

std::optional<FaultKind> fault_kind_from_name(const std::string& name)
{
    if (name == "status") return FaultKind::Status;
    if (name == "delay") return FaultKind::Delay;
    if (name == "badjson") return FaultKind::BadJson;
    if (name == "drop") return FaultKind::Drop;
    return std::nullopt;
}

}  // namespace regtest
