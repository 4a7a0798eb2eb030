#include <benchmark/benchmark.h>

#include <string>

#include "openplatform/PatternMatcher.h"
#include "platform/Gbk.h"

using velmora::openplatform::PatternMatcher;
using velmora::platform::Gbk;
using velmora::platform::GbkToUtf8;

namespace {

const char* const kImgPattern = R"re(<IMG .*?"http://(.*?)".*?>)re";
const char* const kBackgroundPattern = R"re(background=""http://(.*?)"")re";

constexpr std::size_t kDescriptionSize = 1 << 20;
constexpr int kImgTags = 500;
constexpr int kBackgrounds = 50;

// A 1 MB description as the worker sees it: GBK, quotes doubled, Chinese
// text and markup on short lines, 500 img tags and 50 background attributes
// spread evenly.
const std::string& Description() {
    static const std::string description = [] {
        const std::string text =
            Gbk("<p><span style=\"\"font-size:14px\"\">本店宝贝均为实物拍摄，"
                "颜色以实物为准。纯棉面料，柔软舒适，透气性好。</span></p>\r\n");
        std::string out;
        out.reserve(kDescriptionSize);
        const std::size_t step = kDescriptionSize / kImgTags;
        for (int i = 0; i < kImgTags; ++i) {
            std::string tag = "<IMG align=\"\"absmiddle\"\" src=\"\"http://img0" +
                              std::to_string(i % 4) + ".taobaocdn.com/imgextra/i1/123456789/T2xYz" +
                              std::to_string(i) + "_!!123456789.jpg\"\" width=\"\"750\"\">\r\n";
            if (i % (kImgTags / kBackgrounds) == 0)
                tag += "<table background=\"\"http://img01.taobaocdn.com/bao/uploaded/bg" +
                       std::to_string(i) + ".gif\"\"><tr><td></td></tr></table>\r\n";
            out += tag;
            while (out.size() < step * std::size_t(i + 1)) out += text;
        }
        out.resize(kDescriptionSize);
        return out;
    }();
    return description;
}

// Create, Execute and every SubMatch(i, 1), as the worker does per pass.
void RunPattern(benchmark::State& state, const char* pattern, int expected) {
    const std::string& description = Description();
    PatternMatcher m;
    m.Create(pattern);
    for (auto _ : state) {
        const int n = m.Execute(description);
        std::size_t total = 0;
        for (int i = 1; i <= n; ++i) total += m.SubMatch(i, 1).size();
        benchmark::DoNotOptimize(total);
        if (n != expected) state.SkipWithError("unexpected match count");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(description.size()));
    // Seconds per MB (shown with an SI prefix: "2.5m" is 2.5 ms per MB).
    state.counters["per_MB"] = benchmark::Counter(
        double(description.size()) / (1 << 20),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ImgPattern(benchmark::State& state) {
    RunPattern(state, kImgPattern, kImgTags);
}
void BM_BackgroundPattern(benchmark::State& state) {
    RunPattern(state, kBackgroundPattern, kBackgrounds);
}

// The share of the above spent converting the description to UTF-8.
void BM_GbkToUtf8(benchmark::State& state) {
    const std::string& description = Description();
    for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf8(description));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(description.size()));
}

// 1 MB on one line full of tag starts and addresses whose ">" comes only on
// the next line, so every start backtracks over the rest of the line.
void BM_ImgPatternHostileLine(benchmark::State& state) {
    std::string subject;
    while (subject.size() < kDescriptionSize) subject += R"(<IMG "http://x""http://y")";
    subject += "\n>";
    PatternMatcher m;
    m.Create(kImgPattern);
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.Execute(subject));
        if (m.LimitReached()) state.counters["limit_reached"] = 1;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(subject.size()));
}

}  // namespace

BENCHMARK(BM_ImgPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImgPatternHostileLine)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
