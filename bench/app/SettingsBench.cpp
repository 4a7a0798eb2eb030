// Reading the settings of a job start from a 100 MB options.ini: every key of
// LoadSettings and LoadEndpoints. The file is read once per change, so the
// first reading costs one pass over the file and the later ones (unchanged
// file) almost nothing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppState.h"
#include "app/Endpoints.h"
#include "app/Settings.h"
#include "app/SettingsFile.h"
#include "platform/Profile.h"

using namespace velmora;

namespace {

std::string BigOptionsFile() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("velmora-options-" + std::to_string(::getpid()) +
                                                   ".ini"))
            .string();
    if (!std::filesystem::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        // 100 MB of comment-free filler keys ahead of the real sections.
        out << "[FILLER]\r\n";
        const std::string line = "key=" + std::string(90, 'v') + "\r\n";
        for (std::size_t written = 0; written < 100'000'000; written += line.size()) out << line;
        out << "[DL_PIC]\r\ndownload=1\r\nfall=2\r\n[PR_INFO]\r\nprice=110\r\n"
               "[SAVE]\r\ntype=5\r\n[SERVER]\r\ngateway=127.0.0.1:1\r\n";
    }
    return path;
}

void Touch(const std::string& path) {
    // Another size: the next reading must read the file again.
    std::ofstream(path, std::ios::binary | std::ios::app) << "\r\n";
}

void BM_JobStartSettings(benchmark::State& state, bool changedEachTime) {
    const std::string path = BigOptionsFile();
    app::AppState appState;
    for (auto _ : state) {
        if (changedEachTime) {
            state.PauseTiming();
            Touch(path);
            state.ResumeTiming();
        }
        app::Settings settings;
        app::LoadSettings(path, settings, appState);
        benchmark::DoNotOptimize(app::LoadEndpoints(path));
    }
    state.counters["file_mb"] = double(std::filesystem::file_size(path)) / 1e6;
}

}  // namespace

BENCHMARK_CAPTURE(BM_JobStartSettings, file_changed, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_JobStartSettings, file_unchanged, false)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove(BigOptionsFile());
    return 0;
}
