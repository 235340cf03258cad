#include "protocol/src/sapling/commitment_tree.hpp"

#include <algorithm>

#include "protocol/src/sapling/node_cache.hpp"

namespace protocol::sapling {

namespace {

// The Jubjub base-field modulus (the BLS12-381 scalar field), little-endian.
constexpr MerkleNode FIELD_MODULUS_LE{
    0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xfe, 0x5b, 0xfe, 0xff, 0x02, 0xa4, 0xbd, 0x53,
    0x05, 0xd8, 0xa1, 0x09, 0x08, 0xd8, 0x39, 0x33, 0x48, 0x7d, 0x9d, 0x29, 0x53, 0xa7, 0xed, 0x73,
};

// Walks the empty places of a fixed list of filler nodes, then the empty roots.
class Fillers {
public:
    Fillers(std::span<const MerkleNode> given, const MerkleHashing& hashing) : m_given(given), m_hashing(hashing) {}
    MerkleNode next(std::size_t height)
    {
        if (m_next < m_given.size()) return m_given[m_next++];
        return m_hashing.empty_root(height);
    }

private:
    std::span<const MerkleNode> m_given;
    std::size_t m_next = 0;
    const MerkleHashing& m_hashing;
};

void write_optional_node(std::vector<std::uint8_t>& out, const std::optional<MerkleNode>& node)
{
    if (!node) {
        out.push_back(0);
        return;
    }
    out.push_back(1);
    out.insert(out.end(), node->begin(), node->end());
}

Result<MerkleNode> read_node(encoding::ByteReader& in)
{
    auto node = in.array<32>();
    if (!node) return fail("commitment tree: truncated");
    if (!is_canonical_node(*node)) return fail("commitment tree: node is not canonical");
    return *node;
}

Result<std::optional<MerkleNode>> read_optional_node(encoding::ByteReader& in)
{
    auto presence = in.byte();
    if (!presence) return fail("commitment tree: truncated");
    if (*presence == 0) return std::optional<MerkleNode>{};
    if (*presence != 1) return fail("commitment tree: bad presence byte");
    auto node = read_node(in);
    if (!node) return std::unexpected(node.error());
    return std::optional<MerkleNode>{*node};
}

// The tree's own hash.
struct Hashed {
    const MerkleHashing& hashing;
    MerkleNode operator()(std::size_t layer, const MerkleNode& left, const MerkleNode& right) const
    {
        return hashing.combine(layer, left, right);
    }
};

// The cache's node when it holds one, else the tree's own hash.
struct Cached {
    const MerkleHashing& hashing;
    const NodeCache& cache;
    MerkleNode operator()(std::size_t layer, const MerkleNode& left, const MerkleNode& right) const
    {
        if (const MerkleNode* known = cache.find(layer, left, right)) return *known;
        return hashing.combine(layer, left, right);
    }
};

}  // namespace

bool is_canonical_node(const MerkleNode& node) noexcept
{
    for (std::size_t i = 32; i-- > 0;) {
        if (node[i] != FIELD_MODULUS_LE[i]) return node[i] < FIELD_MODULUS_LE[i];
    }
    return false;
}

MerkleHashing::MerkleHashing(std::size_t depth, Combine combine, const MerkleNode& empty_leaf)
    : m_depth(depth), m_combine(combine)
{
    m_empty.reserve(depth + 1);
    m_empty.push_back(empty_leaf);
    for (std::size_t h = 0; h < depth; ++h) m_empty.push_back(m_combine(h, m_empty[h], m_empty[h]));
}

MerkleNode MerklePath::root(const MerkleNode& leaf, const MerkleHashing& hashing) const
{
    MerkleNode cur = leaf;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if ((position >> i) & 1)
            cur = hashing.combine(i, siblings[i], cur);
        else
            cur = hashing.combine(i, cur, siblings[i]);
    }
    return cur;
}

std::vector<std::uint8_t> MerklePath::serialize() const
{
    std::vector<std::uint8_t> out;
    encoding::write_compact_size(out, siblings.size());
    for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
        encoding::write_compact_size(out, it->size());
        out.insert(out.end(), it->begin(), it->end());
    }
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(position >> (8 * i)));
    return out;
}

// ---- CommitmentTree ----

Result<void> CommitmentTree::append(const MerkleNode& leaf)
{
    return append_with(leaf, Hashed{*m_hashing});
}

Result<void> CommitmentTree::append(const MerkleNode& leaf, const NodeCache& cache)
{
    return append_with(leaf, Cached{*m_hashing, cache});
}

template <class Combine>
Result<void> CommitmentTree::append_with(const MerkleNode& leaf, const Combine& combine)
{
    if (is_full()) return fail("commitment tree is full");
    if (!m_left) {
        m_left = leaf;
        return {};
    }
    if (!m_right) {
        m_right = leaf;
        return {};
    }
    MerkleNode combined = combine(0, *m_left, *m_right);
    m_left = leaf;
    m_right.reset();
    for (std::size_t i = 0; i < m_parents.size(); ++i) {
        if (m_parents[i]) {
            combined = combine(i + 1, *m_parents[i], combined);
            m_parents[i].reset();
        } else {
            m_parents[i] = combined;
            return {};
        }
    }
    m_parents.emplace_back(combined);
    return {};
}

bool CommitmentTree::is_complete(std::size_t depth) const noexcept
{
    if (!m_left || !m_right) return false;
    if (m_parents.size() + 1 != depth) return false;
    return std::all_of(m_parents.begin(), m_parents.end(), [](const auto& p) { return p.has_value(); });
}

bool CommitmentTree::is_full() const noexcept
{
    return is_complete(m_hashing->depth());
}

std::uint64_t CommitmentTree::size() const noexcept
{
    std::uint64_t n = (m_left ? 1 : 0) + (m_right ? 1 : 0);
    for (std::size_t i = 0; i < m_parents.size(); ++i)
        if (m_parents[i]) n += std::uint64_t{1} << (i + 1);
    return n;
}

std::optional<MerkleNode> CommitmentTree::last() const noexcept
{
    if (m_right) return m_right;
    return m_left;
}

std::size_t CommitmentTree::next_depth(std::size_t skip) const noexcept
{
    if (!m_left) {
        if (skip == 0) return 0;
        --skip;
    }
    if (!m_right) {
        if (skip == 0) return 0;
        --skip;
    }
    std::size_t d = 1;
    for (const auto& p : m_parents) {
        if (!p) {
            if (skip == 0) return d;
            --skip;
        }
        ++d;
    }
    return d + skip;
}

MerkleNode CommitmentTree::root_at(std::size_t depth, std::span<const MerkleNode> given) const
{
    return root_at_with(depth, given, Hashed{*m_hashing});
}

template <class Combine>
MerkleNode CommitmentTree::root_at_with(std::size_t depth, std::span<const MerkleNode> given,
                                        const Combine& combine) const
{
    Fillers fillers(given, *m_hashing);
    const MerkleNode left = m_left ? *m_left : fillers.next(0);
    const MerkleNode right = m_right ? *m_right : fillers.next(0);
    MerkleNode root = combine(0, left, right);
    std::size_t d = 1;
    for (const auto& p : m_parents) {
        if (p)
            root = combine(d, *p, root);
        else
            root = combine(d, root, fillers.next(d));
        ++d;
    }
    for (; d < depth; ++d) root = combine(d, root, fillers.next(d));
    return root;
}

MerkleNode CommitmentTree::root() const
{
    return root_at(m_hashing->depth(), {});
}

void CommitmentTree::write(std::vector<std::uint8_t>& out) const
{
    write_optional_node(out, m_left);
    write_optional_node(out, m_right);
    encoding::write_compact_size(out, m_parents.size());
    for (const auto& p : m_parents) write_optional_node(out, p);
}

std::vector<std::uint8_t> CommitmentTree::serialize() const
{
    std::vector<std::uint8_t> out;
    write(out);
    return out;
}

bool CommitmentTree::operator==(const CommitmentTree& other) const
{
    if (m_left != other.m_left || m_right != other.m_right) return false;
    const auto& shorter = m_parents.size() <= other.m_parents.size() ? m_parents : other.m_parents;
    const auto& longer = m_parents.size() <= other.m_parents.size() ? other.m_parents : m_parents;
    return std::equal(shorter.begin(), shorter.end(), longer.begin()) &&
           std::all_of(longer.begin() + static_cast<std::ptrdiff_t>(shorter.size()), longer.end(),
                       [](const auto& p) { return !p.has_value(); });
}

Result<void> CommitmentTree::check_shape(std::size_t depth) const
{
    if (m_parents.size() >= depth) return fail("commitment tree: too many parents");
    // Empty parent slots may trail (some nodes write all of them), but an
    // empty tree has no filled slot.
    if (!m_left && m_right) return fail("commitment tree: right leaf without left leaf");
    if (!m_left && std::any_of(m_parents.begin(), m_parents.end(), [](const auto& p) { return p.has_value(); }))
        return fail("commitment tree: parents without leaves");
    return {};
}

Result<CommitmentTree> CommitmentTree::read(encoding::ByteReader& in, const MerkleHashing& hashing)
{
    CommitmentTree tree(hashing);
    auto left = read_optional_node(in);
    if (!left) return std::unexpected(left.error());
    auto right = read_optional_node(in);
    if (!right) return std::unexpected(right.error());
    auto count = in.compact_size();
    if (!count) return fail("commitment tree: bad parent count");
    if (*count >= hashing.depth()) return fail("commitment tree: too many parents");
    tree.m_left = *left;
    tree.m_right = *right;
    tree.m_parents.reserve(*count);
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto p = read_optional_node(in);
        if (!p) return std::unexpected(p.error());
        tree.m_parents.push_back(*p);
    }
    if (auto ok = tree.check_shape(hashing.depth()); !ok) return std::unexpected(ok.error());
    return tree;
}

Result<CommitmentTree> CommitmentTree::parse(std::span<const std::uint8_t> bytes, const MerkleHashing& hashing)
{
    encoding::ByteReader in(bytes);
    return read(in, hashing);
}

// ---- IncrementalWitness ----

std::optional<IncrementalWitness> IncrementalWitness::for_newest_leaf(const CommitmentTree& tree)
{
    if (tree.empty()) return std::nullopt;
    return IncrementalWitness(tree);
}

Result<void> IncrementalWitness::append(const MerkleNode& leaf)
{
    return append_with(leaf, Hashed{m_tree.hashing()});
}

Result<void> IncrementalWitness::append(const MerkleNode& leaf, const NodeCache& cache)
{
    return append_with(leaf, Cached{m_tree.hashing(), cache});
}

template <class Combine>
Result<void> IncrementalWitness::append_with(const MerkleNode& leaf, const Combine& combine)
{
    if (m_cursor) {
        if (auto ok = m_cursor->append_with(leaf, combine); !ok) return ok;
        if (m_cursor->is_complete(m_cursor_depth)) {
            m_filled.push_back(m_cursor->root_at_with(m_cursor_depth, {}, combine));
            m_cursor.reset();
        }
        return {};
    }
    const std::size_t depth = m_tree.next_depth(m_filled.size());
    if (depth >= m_tree.hashing().depth()) return fail("witness tree is full");
    m_cursor_depth = depth;
    if (depth == 0) {
        m_filled.push_back(leaf);
    } else {
        CommitmentTree cursor(m_tree.hashing());
        (void)cursor.append_with(leaf, combine);
        m_cursor = std::move(cursor);
    }
    return {};
}

std::vector<MerkleNode> IncrementalWitness::partial_path() const
{
    std::vector<MerkleNode> nodes = m_filled;
    if (m_cursor) nodes.push_back(m_cursor->root_at(m_cursor_depth, {}));
    return nodes;
}

MerkleNode IncrementalWitness::root() const
{
    return m_tree.root_at(m_tree.hashing().depth(), partial_path());
}

MerklePath IncrementalWitness::path() const
{
    const auto filler_nodes = partial_path();
    Fillers fillers(filler_nodes, m_tree.hashing());
    const std::size_t depth = m_tree.hashing().depth();
    MerklePath path;
    path.siblings.reserve(depth);
    path.siblings.push_back(m_tree.m_right ? *m_tree.m_left : fillers.next(0));
    std::size_t d = 1;
    for (const auto& p : m_tree.m_parents) {
        path.siblings.push_back(p ? *p : fillers.next(d));
        ++d;
    }
    for (; d < depth; ++d) path.siblings.push_back(fillers.next(d));
    path.position = position();
    return path;
}

std::vector<std::uint8_t> IncrementalWitness::serialize() const
{
    std::vector<std::uint8_t> out;
    m_tree.write(out);
    encoding::write_compact_size(out, m_filled.size());
    for (const auto& n : m_filled) out.insert(out.end(), n.begin(), n.end());
    if (m_cursor) {
        out.push_back(1);
        m_cursor->write(out);
    } else {
        out.push_back(0);
    }
    return out;
}

Result<IncrementalWitness> IncrementalWitness::read(encoding::ByteReader& in, const MerkleHashing& hashing)
{
    auto tree = CommitmentTree::read(in, hashing);
    if (!tree) return std::unexpected(tree.error());
    if (tree->empty()) return fail("witness: empty tree");
    IncrementalWitness w(std::move(*tree));

    auto count = in.compact_size();
    if (!count) return fail("witness: bad filled count");
    if (*count > hashing.depth()) return fail("witness: too many filled nodes");
    w.m_filled.reserve(*count);
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto node = read_node(in);
        if (!node) return std::unexpected(node.error());
        w.m_filled.push_back(*node);
    }

    auto presence = in.byte();
    if (!presence) return fail("witness: truncated");
    if (*presence > 1) return fail("witness: bad presence byte");

    // The filled nodes take the tree's empty places from the bottom up; the
    // cursor, when present, grows the next one and must fit below the root.
    const std::size_t next = w.m_tree.next_depth(w.m_filled.size());
    if (next > hashing.depth()) return fail("witness: too many filled nodes");
    if (*presence == 1) {
        auto cursor = CommitmentTree::read(in, hashing);
        if (!cursor) return std::unexpected(cursor.error());
        if (next == 0 || next >= hashing.depth()) return fail("witness: cursor in a place that takes no subtree");
        if (cursor->empty() || cursor->m_parents.size() >= next || cursor->is_complete(next))
            return fail("witness: cursor does not fit its place");
        w.m_cursor = std::move(*cursor);
    }
    w.m_cursor_depth = next;
    return w;
}

Result<IncrementalWitness> IncrementalWitness::parse(std::span<const std::uint8_t> bytes, const MerkleHashing& hashing)
{
    encoding::ByteReader in(bytes);
    return read(in, hashing);
}

}  // namespace protocol::sapling
