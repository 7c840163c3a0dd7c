// Replays fuzz inputs without libFuzzer: every file named on the command line (folders are walked), then a
// fixed set of small generated inputs, so that a build without clang still exercises each parser.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int ReplayFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0;
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    failures += ReplayFile(entry.path());
                    ++replayed;
                }
            }
        } else {
            failures += ReplayFile(arg);
            ++replayed;
        }
    }
    // A fixed seed keeps the run repeatable; the sizes cover empty, tiny and frame-sized inputs.
    std::mt19937 random(0x11FE);
    for (size_t size : {0u, 1u, 2u, 7u, 20u, 41u, 42u, 60u, 115u, 304u, 456u, 1514u, 4096u}) {
        for (int round = 0; round < 64; ++round) {
            std::vector<uint8_t> bytes(size);
            for (auto& b : bytes) {
                b = static_cast<uint8_t>(random());
            }
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %d inputs, %d unreadable\n", replayed, failures);
    return failures == 0 ? 0 : 1;
}
