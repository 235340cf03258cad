// vorlane-test-spend-params FILE: writes Groth16 parameters for the Sapling
// Spend circuit from this project's fixed test seed, in the published file
// format. Whoever knows the seed can forge Spend proofs under them: they are
// for tests only, where the published sapling-spend.params is not at hand.

#include <cstdio>
#include <filesystem>

#include "tools/regtest_node/src/test_spend_params.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlane-test-spend-params FILE\n");
        return 2;
    }
    auto written = regtest::write_test_spend_params(argv[1]);
    if (!written) {
        std::fprintf(stderr, "vorlane-test-spend-params: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
