#pragma once
// Fetching raw blocks on a thread of their own: batches of getblock calls,
// each batch with the node's tree state after its last block, handed to the
// scanner through a small bounded channel, so the node's answers for the
// next blocks arrive while the previous ones are scanned.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "wallet/src/error.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/sapling/tree_state.hpp"

namespace wallet {

inline constexpr std::uint32_t BLOCK_BATCH = 20;
inline constexpr std::size_t CHANNEL_BATCHES = 3;

// Whether every batch is held against the node's tree state after its last
// block. On always, but for measuring what the check costs.
enum class BatchTreeCheck { On, Off };

struct RawBlock {
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

struct BlockBatch {
    std::vector<RawBlock> blocks;  // in ascending height order
    // The node's tree state after the last block, asked in the same request;
    // none when the check is off.
    std::optional<NodeTreeState> tree;
};

// A batch, or the error that ends the fetch.
using BlockMessage = std::variant<BlockBatch, WalletError>;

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

// The results of one batch, the getblock answers for first to last paired
// with their heights (stopping at the shorter list) and, with the check on,
// the tree-state answer for last after them: the first error in the order
// of the calls, or the batch. A string that is not hex is Internal
// "getblock <height>: bad hex"; a result that is no string is a block
// without bytes; a tree that does not read is Internal "z_gettreestate
// <height>: bad sapling tree", and a missing one "z_gettreestate <height>:
// no answer".
BlockMessage collect_raw_blocks(const BatchResult& results, std::uint32_t first, std::uint32_t last,
                                BatchTreeCheck check = BatchTreeCheck::On);

// The fetcher thread's body: batches of BLOCK_BATCH heights from first to
// last (inclusive), each batch's getblock calls and, with the check on, the
// z_gettreestate of its last height in one batch request, until done,
// stopped, an error was sent, or the receiver is gone. stop is read before
// each batch.
void fetch_blocks(BlockSender sender, const std::atomic<bool>& stop, RpcClient& client, std::uint32_t first,
                  std::uint32_t last, BatchTreeCheck check = BatchTreeCheck::On);

}  // namespace wallet
