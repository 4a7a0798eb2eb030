// Layout recognition and extraction on one listing page of about 150 KB in
// each of the four layouts and in a layout none of them matches: the work a
// crawler thread does per page after the fetch.
#include <benchmark/benchmark.h>

#include <string>

#include "intake/IntakeText.h"
#include "intake/ListingTemplate.h"
#include "sim/Catalog.h"
#include "sim/Pages.h"

using namespace velmora;

namespace {

constexpr std::size_t kPageBytes = 150 * 1024;

std::string MakePage(sim::Layout layout, std::size_t& items) {
    sim::Catalog catalog = sim::GenerateCatalog(1, 2, 1);
    sim::SimShop shop = catalog.shops.front();
    shop.layout = layout;
    shop.itemIds.clear();
    const sim::PageHosts hosts{"127.0.0.1:8080", "localhost:8080", "127.0.0.1:8080",
                               "127.0.0.2:8080"};
    std::string page;
    for (int n = 0; page.size() < kPageBytes; ++n) {
        const std::string id = std::to_string(20000000000LL + n);
        catalog.items[id] = sim::DefaultItem(id, 1);
        shop.itemIds.push_back(id);
        shop.pageSize = int(shop.itemIds.size());
        if (n % 8 == 7) page = sim::ListingPage(catalog, shop, "", 1, layout, hosts);
    }
    items = shop.itemIds.size();
    return page;
}

void BM_Listing(benchmark::State& state, sim::Layout layout) {
    std::size_t items = 0;
    const std::string page = MakePage(layout, items);
    const intake::ListingExtractor extractor;
    std::size_t rows = 0;
    for (auto _ : state) {
        const intake::Listing listing = extractor.Extract(intake::ItemArea(page));
        rows = listing.items.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["page_kb"] = double(page.size()) / 1024.0;
    state.counters["items_on_page"] = double(items);
    state.counters["rows"] = double(rows);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(page.size()));
}

// Pages of link openings that never close, of each layout: once a
// backtracking engine's worst case (seconds per MB), now one pass. The
// counter cpu_ms_per_mb is the figure to read.
void BM_HostilePage(benchmark::State& state, const char* opening) {
    const std::size_t bytes = std::size_t(state.range(0)) * 1024;
    std::string area;
    area.reserve(bytes + 64);
    while (area.size() < bytes) area += opening;
    const intake::ListingExtractor extractor;
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = extractor.Extract(area).items.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["page_kb"] = double(area.size()) / 1024.0;
    state.counters["rows"] = double(rows);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(area.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_HostilePage, dianpujie_openings, "<a title=\"x\"  href=\"id=")
    ->Arg(150)
    ->Arg(10 * 1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostilePage, wangpu_openings, "<a class=\"item-name\" href=\"id=")
    ->Arg(10 * 1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostilePage, putong_line_feeds,
                  "<a target=\"_blank\" href=\"x\" class=\"permalink\" style=\"\">\n\n \n")
    ->Arg(10 * 1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Listing, putong, sim::Layout::Putong)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Listing, wangpu, sim::Layout::Wangpu)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Listing, dianpujie, sim::Layout::Dianpujie)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Listing, xintianmao, sim::Layout::Xintianmao)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Listing, none, sim::Layout::None)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
