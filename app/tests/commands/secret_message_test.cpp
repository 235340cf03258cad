// The road of a page's message that carries a secret, inside the program:
// the message read, its command's arguments read and the command run. No
// block of memory that the program releases on the way may still hold the
// passphrase, the recovery phrase or the key; the message's own text is
// zeroed before it is released.

#include <malloc.h>
#include <string.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/src/commands/command_table.hpp"
#include "app/src/webkit/ipc_bridge.hpp"
#include "app/tests/support/lifecycle_fixture.hpp"
#include "protocol/src/encoding/base58.hpp"

namespace {

// The secrets that released memory must not hold while the watch is on.
std::array<std::string, 3> g_secrets;
std::atomic<bool> g_watching{false};
std::atomic<int> g_released_with_secret{0};

void note_release(void* block) noexcept
{
    if (!block || !g_watching.load(std::memory_order_acquire)) return;
    const std::size_t size = ::malloc_usable_size(block);
    for (const std::string& secret : g_secrets)
        if (!secret.empty() && ::memmem(block, size, secret.data(), secret.size()))
            g_released_with_secret.fetch_add(1);
}

}  // namespace

// Every block the program allocates with new comes from malloc, and every
// block it releases through delete passes the watch first.
void* operator new(std::size_t size)
{
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept
{
    note_release(block);
    std::free(block);
}
#pragma GCC diagnostic pop
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }

namespace {

// A compressed WIF key of the regression-test network.
std::string regtest_wif()
{
    std::vector<std::uint8_t> payload{chain::network_params(chain::Network::Regtest).wif_version};
    payload.insert(payload.end(), 32, 0x37);
    payload.push_back(0x01);
    return protocol::encoding::base58check_encode(payload);
}

class SecretMessage : public testsupport_app::LifecycleTest {
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        // A regtest wallet whose worker finds no node: nothing leaves the machine.
        auto settings = m_app->settings.lock();
        settings->network = chain::Network::Regtest;
        settings->node_mode = wallet::RpcMode::Custom;
        settings->custom_url = "http://127.0.0.1:1";
    }
    void TearDown() override
    {
        g_watching = false;
        LifecycleTest::TearDown();
    }

    // The message read and its command run, as the shell does with a page's
    // message, the text held in a buffer of its own until the answer.
    app::CommandReply post(const std::string& message)
    {
        app::PageMessage text(::strdup(message.c_str()), &std::free);
        const auto call = app::read_page_call(text.text());
        if (!call) return std::unexpected(std::string("unreadable"));
        const app::CommandEntry* entry = app::find_command(call->name);
        if (!entry) return std::unexpected(std::string("unknown"));
        return entry->run(m_app, call->args);
    }
};

TEST_F(SecretMessage, NoReleasedBlockHoldsASecretOfTheMessage)
{
    const std::string passphrase = "Secret message passphrase 4711";
    const std::string wif = regtest_wif();
    g_secrets = {passphrase, wif, testsupport_app::TEST_PHRASE};
    const std::vector<std::string> messages = {
        R"({"cmd":"restore_wallet","args":{"phrase":")" + testsupport_app::TEST_PHRASE + R"(","passphrase":")" +
            passphrase + R"(","confirm":")" + passphrase + R"(","birthday":"1"}})",
        R"({"cmd":"import_key","args":{"wif":")" + wif + R"("}})",
        R"({"cmd":"lock_wallet","args":{}})",
        R"({"cmd":"unlock","args":{"passphrase":")" + passphrase + R"("}})",
        R"({"cmd":"lock_wallet"})",
        // Refused before their bodies run: a wrong type, an escape, too deep.
        R"({"cmd":"unlock","args":{"passphrase":")" + passphrase + R"(\x"}})",
        R"({"cmd":"import_key","args":{"wif":")" + wif + R"(","more":[[[[{"x":1}]]]]}})",
    };
    std::vector<app::CommandReply> replies;
    replies.reserve(messages.size());
    g_watching = true;
    for (const std::string& message : messages) replies.push_back(post(message));
    g_watching = false;
    EXPECT_EQ(g_released_with_secret.load(), 0);
    ASSERT_EQ(replies.size(), messages.size());
    EXPECT_TRUE(replies[0]) << replies[0].error();
    EXPECT_TRUE(replies[1]) << replies[1].error();
    EXPECT_EQ(replies[3], app::CommandReply("false"));
    EXPECT_FALSE(replies[5]);
}

TEST(PageMessage, TextIsZeroedBeforeItIsReleased)
{
    static std::string released;
    static const std::string text = R"({"cmd":"unlock","args":{"passphrase":"Secret message passphrase 4711"}})";
    {
        app::PageMessage message(::strdup(text.c_str()), [](void* block) {
            released.assign(static_cast<const char*>(block), text.size());
            std::free(block);
        });
        EXPECT_EQ(message.text(), text);
    }
    EXPECT_EQ(released, std::string(text.size(), '\0'));
    const app::PageMessage none(nullptr, &std::free);
    EXPECT_EQ(none.text(), "");
}

}  // namespace
