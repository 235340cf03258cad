/*
 * Fetches raw blocks in batches and passes them through a bounded queue to a consumer.
 * fetch_blocks builds each request, collect_raw_blocks turns the answers into one message, and
 * BlockSender::send waits while the queue is full. Both ends share one mutex and condition
 * variable, and each destructor sets a flag that releases the other end.
 */
#include "wallet/src/sapling/block_fetch.hpp"

#include <algorithm>
#include <string>

#include "chain_protocol/src/value/txid.hpp"
#include "wallet/src/sapling/tree_state.hpp"

namespace wallet {

// A batch asks for its blocks and one tree state, in one request.
static_assert(BLOCK_BATCH + 1 <= RPC_BATCH_LIMIT);

BlockSender::~BlockSender()
{
    if (!m_queue) return;
    {
        std::lock_guard lock(m_queue->mutex);
        // Set under the mutex, so that a receiver between its test and its wait cannot miss the
        // change.
        m_queue->sender_gone = true;
    }
    m_queue->changed.notify_all();
}

// Returns false and drops the message once the receiver is gone.
bool BlockSender::send(BlockMessage message)
{
    std::unique_lock lock(m_queue->mutex);
    m_queue->changed.wait(lock, [&] { return m_queue->receiver_gone || m_queue->messages.size() < CHANNEL_BATCHES; });
    if (m_queue->receiver_gone) return false;
    m_queue->messages.push_back(std::move(message));
    lock.unlock();
    m_queue->changed.notify_all();
    return true;
}

BlockReceiver::~BlockReceiver()
{
    if (!m_queue) return;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->receiver_gone = true;
        // Nobody will read these any more; clearing frees the blocks without waiting for the
        // sender to let go of the queue.
        m_queue->messages.clear();
    }
    m_queue->changed.notify_all();
}

std::optional<BlockMessage> BlockReceiver::receive()
{
    std::unique_lock lock(m_queue->mutex);
    m_queue->changed.wait(lock, [&] { return m_queue->sender_gone || !m_queue->messages.empty(); });
    // Messages queued before the sender went are still delivered; none means that the sender is
    // gone and the queue is empty.
    if (m_queue->messages.empty()) return std::nullopt;
    BlockMessage message = std::move(m_queue->messages.front());
    m_queue->messages.pop_front();
    lock.unlock();
    m_queue->changed.notify_all();
    return message;
}

BlockChannel make_block_channel()
{
    auto queue = std::make_shared<detail::BlockQueue>();
    return BlockChannel{BlockSender(queue), BlockReceiver(queue)};
}

RpcCall getblock_call(std::uint32_t height)
{
    // The height travels as a string, and verbosity 0 asks for the block's hex instead of an
    // object.
    return RpcCall{"getblock", rpc_params(std::to_string(height), 0)};
}

BlockMessage collect_raw_blocks(const BatchResult& results, std::uint32_t first, std::uint32_t last,
                                BatchTreeCheck check)
{
    // Needs first <= last, and answers in call order. For 100 to 109 heights is 10: answers 0 to 9
    // are blocks and answer 10 is the tree state.
    const std::size_t heights = static_cast<std::size_t>(last - first) + 1;
    const std::size_t count = std::min(results.size(), heights);
    BlockBatch batch;
    batch.blocks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t height = first + static_cast<std::uint32_t>(i);
        const auto& result = results[i];
        if (!result) return result.error();
        RawBlock block{height, {}};
        // An answer that is no string is kept as a block with empty bytes.
        if (result->is_string()) {
            // Block hex never needs escapes; decoding one anyway costs a copy.
            std::optional<std::string> decoded;
            std::optional<std::string_view> text = result->plain_string();
            if (!text && (decoded = result->string())) text = *decoded;
            auto bytes = text ? chain::from_hex(*text) : std::nullopt;
            if (!bytes) return WalletError::internal("getblock " + std::to_string(height) + ": bad hex");
            block.bytes = std::move(*bytes);
        }
        batch.blocks.push_back(std::move(block));
    }
    if (check == BatchTreeCheck::On) {
        if (results.size() <= heights)
            return WalletError::internal("z_gettreestate " + std::to_string(last) + ": no answer");
        const auto& answer = results[heights];
        if (!answer) return answer.error();
        auto tree = node_tree_state(*answer, last);
        if (!tree) return tree.error();
        batch.tree = std::move(*tree);
    }
    return batch;
}

void fetch_blocks(BlockSender sender, const std::atomic<bool>& stop, RpcClient& client, std::uint32_t first,
                  std::uint32_t last, BatchTreeCheck check)
{
    std::uint64_t h = first;  // wide, so that a last height of 2^32 - 1 ends the loop
    // stop is read only between batches. A send waiting on a full queue is woken by the receiver,
    // not by this flag.
    while (h <= last && !stop.load(std::memory_order_relaxed)) {
        const auto batch_last = static_cast<std::uint32_t>(std::min<std::uint64_t>(h + BLOCK_BATCH - 1, last));
        std::vector<RpcCall> calls;
        for (std::uint64_t height = h; height <= batch_last; ++height)
            calls.push_back(getblock_call(static_cast<std::uint32_t>(height)));
        if (check == BatchTreeCheck::On) calls.push_back(tree_state_call(batch_last));
        auto results = client.call_batch(calls);
        BlockMessage message = results ? collect_raw_blocks(*results, static_cast<std::uint32_t>(h), batch_last, check)
                                       : BlockMessage(results.error());
        // Tested before send moves the message away. An error is still sent, as the last message.
        const bool failed = std::holds_alternative<WalletError>(message);
        if (!sender.send(std::move(message)) || failed) return;
        h = static_cast<std::uint64_t>(batch_last) + 1;
    }
}

}  // namespace wallet
