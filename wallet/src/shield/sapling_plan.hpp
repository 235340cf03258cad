#pragma once
// Planning the transactions that go through the Sapling builder: sends from
// the shielded balance, sends from the transparent balance to a Sapling
// address, and shielding. Which notes a send may spend and in what order,
// the ZIP-317 fee of such a transaction, and the plan with its shielded
// change.
//
// Pure computation on records and public keys: nothing here contacts the
// node or changes the wallet.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/records/sapling_records.hpp"
#include "wallet/src/records/wallet_data.hpp"
#include "wallet/src/shield/recipient.hpp"
#include "wallet/src/tx/transparent_plan.hpp"

namespace wallet {

struct Wallet;

inline constexpr std::size_t MAX_PLAN_NOTES = 150;                // most notes a plan considers
inline constexpr std::uint32_t SAPLING_EXPIRY_DELTA = 40;         // blocks after the target height
inline constexpr std::uint64_t PLACEHOLDER_OUTPUT_VALUE = 1000;   // outputs of the fee's throw-away transaction

struct PlannedNote {
    std::string nullifier;  // hex, as in NoteRec
    std::uint64_t value = 0;

    bool operator==(const PlannedNote&) const = default;
};

using PlannedOutput = std::pair<Recipient, std::uint64_t>;

// Invariant: inputs + notes = amount + extra outputs + change + fee, and
// fee <= FEE_CAP.
struct SaplingPlan {
    std::vector<SpendableUtxo> inputs;        // transparent inputs, in the order chosen
    std::vector<PlannedNote> notes;           // in the order chosen
    std::vector<PlannedOutput> extra_outputs; // payments after the first; the planners leave it empty
    std::optional<Recipient> recipient;       // none for a shield
    std::uint64_t amount = 0;                 // to the recipient; for a shield, to the change address
    std::uint64_t change = 0;                 // shielded change; 0: no change output
    std::uint64_t fee = 0;                    // including any remainder below the dust threshold

    bool operator==(const SaplingPlan&) const = default;
};

// What the fee of a plan depends on besides its shape.
struct FeeContext {
    chain::Network network = chain::Network::Testnet;
    std::uint32_t target_height = 1;
    const SaplingAccountKeys* keys = nullptr;  // for the change address of placeholder outputs
};

// The wallet's network, send_target_height and account keys.
FeeContext fee_context(const Wallet& wallet);

// The notes of the Sapling tip that a new send may spend, in stored order:
// unspent, not named by a pending transaction, at most at the tip's height.
std::vector<NoteRec> spendable_notes(const WalletData& data);
std::vector<NoteRec> spendable_notes(const Wallet& wallet);

// Larger value first; equal values by nullifier text in plain byte order.
bool note_order(const NoteRec& a, const NoteRec& b);
// Stable sort under note_order.
void sort_notes_for_spend(std::vector<NoteRec>& notes);

// The ZIP-317 fee of a transaction with these transparent inputs, `notes`
// Sapling spends, `transparent_outputs` P2PKH outputs and `sapling_outputs`
// Sapling outputs (padded to two). Without notes the protocol builder
// computes it on a throw-away transaction; with notes the rule is applied
// directly.
[[nodiscard]] std::expected<std::uint64_t, WalletError> sapling_tx_fee(const FeeContext& context,
                                                                       std::span<const SpendableUtxo> inputs,
                                                                       std::size_t notes,
                                                                       std::size_t transparent_outputs,
                                                                       std::size_t sapling_outputs);

// Pays `amount` to the recipient from the notes (largest first) and then
// the UTXOs, at most 150 of each considered, with shielded change.
[[nodiscard]] std::expected<SaplingPlan, WalletError> plan_sapling_send(const Wallet& wallet,
                                                                        std::span<const SpendableUtxo> utxos,
                                                                        std::span<const NoteRec> notes,
                                                                        const std::optional<Recipient>& recipient,
                                                                        std::uint64_t amount);
[[nodiscard]] std::expected<SaplingPlan, WalletError> plan_sapling_send(const FeeContext& context,
                                                                        std::span<const SpendableUtxo> utxos,
                                                                        std::span<const NoteRec> notes,
                                                                        const std::optional<Recipient>& recipient,
                                                                        std::uint64_t amount);

// The plan of the chosen inputs and notes; the first output is the
// recipient's. FeeCapExceeded above the fee cap.
[[nodiscard]] std::expected<SaplingPlan, WalletError> finish_sapling_plan(std::span<const SpendableUtxo> inputs,
                                                                          std::span<const NoteRec> notes,
                                                                          std::span<const PlannedOutput> outputs,
                                                                          std::uint64_t change, std::uint64_t fee);

// (recipient, amount) when there is a recipient, then the extra outputs.
std::vector<PlannedOutput> planned_outputs(const SaplingPlan& plan);

// target_height + 40, or the largest height when that would overflow.
std::uint32_t sapling_expiry_height(std::uint32_t target_height) noexcept;

// The value, or Internal "amount out of range" above MAX_MONEY.
[[nodiscard]] std::expected<std::uint64_t, WalletError> check_note_value(std::uint64_t value);

// The nullifier texts of the plan's notes.
std::vector<std::string> planned_nullifiers(const SaplingPlan& plan);

}  // namespace wallet
