// Replays saved inputs through a fuzz target, for ctest:
//   ql_fuzz_regressions <target> [file or folder]...
// replays the target's cases kept in the source, then every file named (a
// folder stands for the files in it; a missing folder for none).  Each input
// must come back from the target; a crash fails the test.
//   ql_fuzz_regressions --write <target> <folder>
// writes the target's source-kept cases into the folder, to seed a fuzzer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_registry.h"
#include "regression_cases.h"

namespace {

// "sun raster 8 x 2494470" -> "sun_raster_8_x_2494470"
std::string fileName(const char* name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

int writeCases(const std::string& target, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const auto& c : ql_fuzz::regressionCases()) {
        if (target != c.target) continue;
        std::ofstream out(folder / fileName(c.name), std::ios::binary);
        out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / fileName(c.name)).c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool write = argc == 4 && std::strcmp(argv[1], "--write") == 0;
    const char* target = write ? argv[2] : argv[1];
    if (argc < (write ? 4 : 2)) {
        std::fprintf(stderr, "usage: %s <target> [file or folder]... | --write <target> <folder>\n", argv[0]);
        return 2;
    }
    const auto found = ql_fuzz::targets().find(target);
    if (found == ql_fuzz::targets().end()) {
        std::fprintf(stderr, "no fuzz target named %s\n", target);
        return 2;
    }
    if (write) return writeCases(target, argv[3]);

    size_t replayed = 0;
    for (const auto& c : ql_fuzz::regressionCases()) {
        if (std::strcmp(c.target, target) != 0) continue;
        std::fprintf(stderr, "%s: %s (%zu bytes)\n", target, c.name, c.bytes.size());
        found->second(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        ++replayed;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i) {
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else if (std::filesystem::exists(argv[i])) {
            inputs.emplace_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s: %s (%zu bytes)\n", target, path.filename().c_str(), bytes.size());
        found->second(bytes.data(), bytes.size());
        ++replayed;
    }
    if (replayed == 0) {
        std::fprintf(stderr, "%s: no regression input\n", target);
        return 1;
    }
    std::printf("%s: %zu inputs replayed\n", target, replayed);
    return 0;
}
