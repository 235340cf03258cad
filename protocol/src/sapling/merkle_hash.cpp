#include "protocol/src/sapling/merkle_hash.hpp"

#include "protocol/src/jubjub/pedersen.hpp"

namespace protocol::sapling {

namespace {
constexpr MerkleNode EMPTY_LEAF{1};
}

MerkleNode merkle_crh(std::size_t layer, const MerkleNode& left, const MerkleNode& right)
{
    return jubjub::merkle_hash(layer, left, right);
}

const MerkleHashing& sapling_hashing()
{
    static const MerkleHashing hashing(SAPLING_TREE_DEPTH, merkle_crh, EMPTY_LEAF);
    return hashing;
}

MerkleHashing sapling_hashing_of_depth(std::size_t depth)
{
    return MerkleHashing(depth, merkle_crh, EMPTY_LEAF);
}

}  // namespace protocol::sapling
