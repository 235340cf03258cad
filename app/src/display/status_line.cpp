/*
 * Turns the worker's findings, the wallet's heights and the scan counters into one SyncStatus.
 * sync_status_line is a chain of early returns in which the first match wins, so connection
 * trouble hides sync progress, and progress hides a sync problem. The helpers choose the peer
 * count and the height to show and build the number texts. Nothing here keeps state, so the same
 * inputs give the same line.
 */
#include "app/src/display/status_line.hpp"

#include <algorithm>
#include <optional>

namespace app {

namespace {

constexpr std::string_view DOT = " \u00b7 ";
constexpr std::string_view ELLIPSIS = "\u2026";

// A count in the health report wins over node_peers, which is only the fallback and may itself be
// empty.
std::optional<std::uint32_t> peer_count(const WorkerStatus& s)
{
    if (s.node_health && s.node_health->peers) return s.node_health->peers;
    return s.node_peers;
}

std::string detail_text(const std::string& mode, std::optional<std::uint32_t> peers)
{
    if (!peers) return mode;
    const std::string peers_text = *peers == 1 ? "1 peer" : std::to_string(*peers) + " peers";
    return mode + std::string(DOT) + peers_text;
}

// The height the scan has reached, as the line shows it.
std::uint32_t shown_scan_height(const SyncHeights& h, ScanReading scan, std::uint32_t tip)
{
    // A reading above the node's tip is ignored, so it can't push the shown height past the tip.
    const bool usable = scan.active && scan.scanned <= tip;
    std::uint32_t candidate = 0;
    if (usable && h.scan_tip) candidate = std::max(*h.scan_tip, scan.scanned);
    else if (usable) candidate = scan.scanned;
    else if (h.scan_tip) candidate = *h.scan_tip;
    // Height 0 sets no cap; otherwise the lower height wins. With scan_tip 900, scanned 950,
    // transparent_height 940 and tip 1000, the candidate is 950 and 940 is shown.
    if (h.transparent_height == 0) return candidate;
    return std::min(candidate, h.transparent_height);
}

}  // namespace

std::string format_thousands(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: for 1234567 before the 2
        // and the 5. The i > 0 test stops 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string of_suffix(std::uint32_t value)
{
    return " of " + format_thousands(value);
}

std::string mode_name(wallet::RpcMode mode)
{
    switch (mode) {
    case wallet::RpcMode::Public: return "Public node";
    case wallet::RpcMode::OwnNode: return "Your node";
    case wallet::RpcMode::Custom: return "Custom node";
    }
    return "Your node";
}

SyncStatus sync_status_line(wallet::RpcMode mode, chain::Network network, const WorkerStatus& s,
                            const SyncHeights& h, ScanReading scan)
{
    const std::string name = mode_name(mode);
    const auto line = [](std::string label, std::string detail) { return SyncStatus{false, std::move(label), std::move(detail)}; };

    if (s.starting) return line("Connecting" + std::string(ELLIPSIS), name);
    if (s.node_busy) return line(name + " busy", "Too many requests; retrying shortly");
    if (!s.reachable && mode == wallet::RpcMode::OwnNode) return line("Node offline", "Is vorlaned running? Retrying");
    if (!s.reachable) return line(name + " unreachable", "Retrying");
    if (s.wrong_chain) return line("Wrong network", "The node is on " + *s.wrong_chain);
    if (!s.node_tip) return line("Connecting" + std::string(ELLIPSIS), name);

    const std::uint32_t tip = *s.node_tip;
    const auto peers = peer_count(s);
    const std::string detail = detail_text(name, peers);
    if (peers && *peers == 0 && network != chain::Network::Regtest)
        return line("Waiting for peers" + std::string(DOT) + "block " + format_thousands(tip), name);

    // The wallet can be ahead of the node: heights 1200 and tip 1000 give "Syncing · block 1,000
    // of 1,200". Past this check neither wallet height exceeds the tip.
    const std::uint32_t wallet_height = h.scan_tip ? std::max(*h.scan_tip, h.transparent_height) : h.transparent_height;
    if (wallet_height > tip)
        return line("Syncing" + std::string(DOT) + "block " + format_thousands(tip) + of_suffix(wallet_height), detail);

    // An absent synced value does not count as catching up; only an explicit false does.
    const bool node_catching_up = network != chain::Network::Regtest && s.node_health && s.node_health->synced &&
                                  !*s.node_health->synced;
    if (s.advancing_fast || node_catching_up) {
        std::string suffix;
        if (s.node_health && s.node_health->network_height && *s.node_health->network_height > tip)
            suffix = of_suffix(*s.node_health->network_height);
        return line("Syncing" + std::string(DOT) + "block " + format_thousands(tip) + suffix, detail);
    }

    const std::uint32_t shown = shown_scan_height(h, scan, tip);
    // Without a scan_tip the line stays at scanning, even when the counter has already reached the
    // tip.
    if (!h.scan_tip || shown < tip)
        return line("Scanning your wallet" + std::string(DOT) + "block " + format_thousands(shown) + of_suffix(tip),
                    detail);
    if (s.problem) return line("Sync problem", *s.problem);
    return SyncStatus{true, "Synced" + std::string(DOT) + "block " + format_thousands(tip), detail};
}

}  // namespace app
