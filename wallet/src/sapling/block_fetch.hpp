#pragma once
// Fetching raw blocks on a thread of their own: batches of getblock calls,
// each with the node's tree state after the block, handed to the scanner
// through a small bounded channel, so the node's answers for the next blocks
// arrive while the previous ones are scanned.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "protocol/src/sapling/commitment_tree.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/rpc/client.hpp"

namespace wallet {

inline constexpr std::uint32_t BLOCK_BATCH = 20;
inline constexpr std::size_t CHANNEL_BATCHES = 3;

struct RawBlock {
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
    // The Sapling tree after the block, as the node's tree state gives it.
    protocol::sapling::CommitmentTree tree = protocol::sapling::CommitmentTree();
};

// A batch in ascending height order, or the error that ends the fetch.
using BlockMessage = std::variant<std::vector<RawBlock>, WalletError>;

namespace detail {
struct BlockQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<BlockMessage> messages;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace detail

// The two ends of the channel; dropping one is what the other sees.
class BlockSender {
public:
    explicit BlockSender(std::shared_ptr<detail::BlockQueue> queue) : m_queue(std::move(queue)) {}
    BlockSender(BlockSender&&) noexcept = default;
    BlockSender& operator=(BlockSender&&) = delete;
    ~BlockSender();
    // Waits while the channel is full; false when the receiver is gone.
    bool send(BlockMessage message);

private:
    std::shared_ptr<detail::BlockQueue> m_queue;
};

class BlockReceiver {
public:
    explicit BlockReceiver(std::shared_ptr<detail::BlockQueue> queue) : m_queue(std::move(queue)) {}
    BlockReceiver(BlockReceiver&&) noexcept = default;
    BlockReceiver& operator=(BlockReceiver&&) = delete;
    ~BlockReceiver();
    // Waits while the channel is empty; none once it is empty and the sender
    // is gone.
    std::optional<BlockMessage> receive();

private:
    std::shared_ptr<detail::BlockQueue> m_queue;
};

struct BlockChannel {
    BlockSender sender;
    BlockReceiver receiver;
};
BlockChannel make_block_channel();

// getblock ["<height>", 0]: the raw block as hex.
RpcCall getblock_call(std::uint32_t height);

// The results of one batch, per height the getblock answer and then the
// tree-state answer, paired with its heights: the first error in the order
// of the calls, or the blocks. A string that is not hex is Internal
// "getblock <height>: bad hex"; a result that is no string is a block
// without bytes; a tree that does not read is Internal "z_gettreestate
// <height>: bad sapling tree".
BlockMessage collect_raw_blocks(const BatchResult& results, std::uint32_t first, std::uint32_t last);

// The fetcher thread's body: batches of BLOCK_BATCH heights from first to
// last (inclusive), each height's getblock and z_gettreestate in one batch
// request, until done, stopped, an error was sent, or the receiver is gone.
// stop is read before each batch.
void fetch_blocks(BlockSender sender, const std::atomic<bool>& stop, RpcClient& client, std::uint32_t first,
                  std::uint32_t last);

}  // namespace wallet
