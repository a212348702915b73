// nn_check --models DIR [--threads 1,4] [--digests] PATH...
//
// Each PATH is a case folder (with manifest.json) or a folder of cases with
// an index.json.  Prints one line per case and "N passed, M failed"; the
// exit status is 0 only when every case passed.  --threads lists the thread
// counts every network case runs with; --digests adds a line with a hash of
// each produced tensor, so that two builds can be checked for bit-identical
// outputs by comparing their printouts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reference_case.h"

namespace {

bool exists(const std::string& p) {
    std::ifstream f(p);
    return f.good();
}

int usage() {
    std::fprintf(stderr, "usage: nn_check --models DIR [--threads 1,4] [--digests] PATH...\n");
    return 2;
}

// "1,2,4" -> {1, 2, 4}; empty on anything but positive numbers.
std::vector<int> parse_threads(const char* text) {
    std::vector<int> out;
    const char* p = text;
    while (*p != '\0') {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p || v < 1 || v > 256) return {};
        out.push_back(static_cast<int>(v));
        p = end;
        if (*p == ',') ++p;
        else if (*p != '\0') return {};
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string models;
    std::vector<std::string> paths;
    std::vector<int> threads = {1, 4};
    bool digests = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) models = argv[++i];
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = parse_threads(argv[++i]);
            if (threads.empty()) return usage();
        } else if (std::strcmp(argv[i], "--digests") == 0) digests = true;
        else if (argv[i][0] == '-') return usage();
        else paths.push_back(argv[i]);
    }
    if (paths.empty()) return usage();

    std::vector<std::string> cases;
    for (const std::string& p : paths) {
        if (exists(p + "/manifest.json")) {
            cases.push_back(p);
        } else if (exists(p + "/index.json")) {
            std::ifstream f(p + "/index.json");
            nlohmann::json index;
            try {
                f >> index;
            } catch (const std::exception& e) {
                std::printf("FAIL %s: index.json unreadable: %s\n", p.c_str(), e.what());
                return 1;
            }
            for (const auto& e : index) cases.push_back(p + "/" + e.at("dir").get<std::string>());
        } else {
            std::printf("FAIL %s: neither manifest.json nor index.json\n", p.c_str());
            return 1;
        }
    }

    int passed = 0, failed = 0;
    for (const std::string& dir : cases) {
        const nn_check::CaseResult r = nn_check::run_case(dir, models, threads);
        std::printf("%s %-40s max_abs %.3g max_rel %.3g%s%s\n", r.pass ? "PASS" : "FAIL", r.name.c_str(), r.max_abs,
                    r.max_rel, r.message.empty() ? "" : "  ", r.message.c_str());
        if (digests)
            for (const auto& d : r.digests)
                std::printf("DIGEST %s %s %016llx\n", r.name.c_str(), d.first.c_str(),
                            static_cast<unsigned long long>(d.second));
        std::fflush(stdout);
        (r.pass ? passed : failed) += 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
