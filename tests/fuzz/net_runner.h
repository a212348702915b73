// Runs a loaded network once on a small input, the way the fuzz targets of
// the param text and the weights exercise the layers' geometry.
#pragma once

#include <string>
#include <vector>

#include "ncnn/mat.h"
#include "ncnn/net.h"

namespace ql_fuzz {

// The top blobs of the last layer line of a param text (the usual outputs),
// and the channel count its first Input layer declares (param 2, else 3).
struct ParamOutline {
    std::vector<std::string> outputs;
    int input_channels = 3;
};

inline ParamOutline outline(const std::string& text) {
    ParamOutline result;
    std::vector<std::vector<std::string>> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> tokens;
        size_t p = at;
        while (p < end) {
            while (p < end && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) ++p;
            size_t q = p;
            while (q < end && text[q] != ' ' && text[q] != '\t' && text[q] != '\r') ++q;
            if (q > p) tokens.push_back(text.substr(p, q - p));
            p = q;
        }
        if (tokens.size() >= 4) lines.push_back(std::move(tokens));
        at = end + 1;
    }
    auto count = [](const std::string& s) {
        if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stoi(s);
    };
    for (const auto& line : lines) {
        if (line[0] != "Input") continue;
        const int nb = count(line[2]), nt = count(line[3]);
        if (nb < 0 || nt < 0) break;
        for (size_t i = 4 + static_cast<size_t>(nb + nt); i < line.size(); ++i)
            if (line[i].rfind("2=", 0) == 0 && line[i].size() < 6 &&
                line[i].find_first_not_of("0123456789", 2) == std::string::npos && line[i].size() > 2)
                result.input_channels = std::stoi(line[i].substr(2));
        break;
    }
    if (!lines.empty()) {
        const auto& last = lines.back();
        const int nb = count(last[2]), nt = count(last[3]);
        if (nb >= 0 && nt >= 0)
            for (size_t i = 4 + static_cast<size_t>(nb); i < last.size() && i < 4 + static_cast<size_t>(nb + nt); ++i)
                result.outputs.push_back(last[i]);
    }
    if (result.input_channels < 1 || result.input_channels > 4) result.input_channels = 3;
    return result;
}

// Feeds every Input blob a w x h image of the outlined channel count and
// extracts the outputs; refusals are fine, crashes are not.
inline void runOnce(const ncnn::Net& net, const ParamOutline& shape, int w, int h) {
    ncnn::Mat in(w, h, shape.input_channels);
    for (int q = 0; q < in.c; ++q) {
        float* p = static_cast<float*>(in.data) + in.cstep * q;
        for (int i = 0; i < w * h; ++i) p[i] = static_cast<float>((i * 7 + q * 13) % 255) - 96.f;
    }
    ncnn::Extractor ex = net.create_extractor();
    ex.set_num_threads(1);
    for (const std::string& name : net.input_names()) ex.input(name.c_str(), in);
    for (const std::string& name : shape.outputs) {
        ncnn::Mat out;
        ex.extract(name.c_str(), out);
    }
}

}  // namespace ql_fuzz
