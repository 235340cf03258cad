#pragma once
// A regression-test node, run as a program of its own, with a chain made for
// the sync benchmarks: a wallet restored from a fixed phrase at block 1, a
// number of payments to its Sapling address, then load blocks of Sapling
// outputs that are not the wallet's. The wallet file is saved with the cheap
// test key derivation.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace bench_chain {

struct ChainShape {
    std::string folder_name;  // under the temporary folder, with the process id appended
    std::uint32_t wallet_notes = 0;
    std::uint64_t note_value = 0;
    std::uint32_t load_blocks = 0;
    std::uint32_t outputs_per_block = 0;
};

struct RegtestChain {
    std::unique_ptr<regtest::testing::ChildNode> node;
    std::filesystem::path dir;
    wallet::RpcConfig config;
    std::optional<wallet::Wallet> wallet;  // none when `failure` says why
    std::string failure;

    explicit RegtestChain(const ChainShape& shape)
    {
        ::setenv(wallet::FAST_KDF_ENV, "1", 1);
        regtest::testing::StartOptions options;
        options.cookie = true;
        auto started = regtest::testing::start_child_node(options);
        if (!started) {
            failure = started.error();
            return;
        }
        node = std::move(*started);
        config.url = node->url();
        config.cookie_path = node->cookie_file();
        config.timeout_secs = 600;
        config.mode = wallet::RpcMode::OwnNode;
        auto control = wallet::RpcClient::create(config);
        if (!control) {
            failure = control.error().display();
            return;
        }

        dir = std::filesystem::temp_directory_path() / (shape.folder_name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto w = wallet::restore_from_phrase(dir / "bench.wallet", "bench passphrase", PHRASE,
                                             chain::Network::Regtest, config, 1);
        if (!w) {
            failure = w.error().display();
            return;
        }
        const std::string to = wallet::current_shielded_address(*w)->address;
        for (std::uint32_t i = 0; i < shape.wallet_notes; ++i)
            if (auto paid = control->call("regtest_paysapling", wallet::rpc_params(to, shape.note_value, ""));
                !paid) {
                failure = paid.error().display();
                return;
            }
        // In pieces, so that no single control call runs for long.
        for (std::uint32_t done = 0; done < shape.load_blocks;) {
            const std::uint32_t now = std::min<std::uint32_t>(100, shape.load_blocks - done);
            auto mined = control->call("regtest_mineforeign", wallet::rpc_params(now, shape.outputs_per_block));
            if (!mined) {
                failure = mined.error().display();
                return;
            }
            done += now;
        }
        wallet.emplace(std::move(*w));
    }

    ~RegtestChain()
    {
        wallet.reset();
        node.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    RegtestChain(const RegtestChain&) = delete;
    RegtestChain& operator=(const RegtestChain&) = delete;

private:
    static constexpr const char* PHRASE =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art";
};

}  // namespace bench_chain
