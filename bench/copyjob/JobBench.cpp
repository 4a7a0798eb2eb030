// Whole copy jobs against velmora-sim, timed (not a Google Benchmark: one
// job is one measurement). The simulator runs in a child process so the
// job's own peak memory can be read.
//
//   copyjob_job_bench floor  [ITEMS=200] [LATENCY_MS=50]
//     wall time of the job against the floor: the sum of the simulator's
//     added latencies over every request it logged, divided by 5 workers.
//   copyjob_job_bench memory [ITEMS=1000] [DESC_KB=100]
//     peak resident memory of the job's process for items whose
//     descriptions are DESC_KB each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "copyjob/CopyJob.h"
#include "copyjob/ShellJob.h"
#include "openplatform/Gateway.h"
#include "sim/Simulator.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

struct Child {
    pid_t pid = -1;
    int port = 0;
    std::vector<std::string> itemIds;
    std::vector<copyjob::JobCredential> credentials;
    int requests = 0;  // filled at the end
};

// Starts the simulator in a forked child (before this process has any
// thread). The child reports its port, item ids and credentials through a
// pipe, then serves until told to stop, and reports its request count.
bool StartChild(const sim::SimOptions& options, const std::function<void()>& prepare, int items,
                Child& child, int& toChild, int& fromChild) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    child.pid = fork();
    if (child.pid < 0) return false;
    if (child.pid == 0) {
        close(down[1]);
        close(up[0]);
        if (prepare) prepare();
        sim::Simulator sim(options);
        std::string error;
        FILE* out = fdopen(up[1], "w");
        if (!sim.Start(error)) {
            std::fprintf(out, "error %s\n", error.c_str());
            std::fflush(out);
            _exit(1);
        }
        std::fprintf(out, "port %d\n", sim.Port());
        int n = 0;
        for (const auto& shop : sim.GetCatalog().shops) {
            for (const auto& id : shop.itemIds) {
                if (n++ < items) std::fprintf(out, "item %s\n", id.c_str());
            }
        }
        for (const auto& c : sim.GetCatalog().credentials) {
            std::fprintf(out, "cred %s %s\n", c.appkey.c_str(), c.secret.c_str());
        }
        std::fprintf(out, "end\n");
        std::fflush(out);
        char byte;
        while (read(down[0], &byte, 1) > 0) {
        }
        std::fprintf(out, "requests %zu\n", sim.Requests().size());
        std::fflush(out);
        sim.Stop();
        _exit(0);
    }
    close(down[0]);
    close(up[1]);
    toChild = down[1];
    fromChild = up[0];
    FILE* in = fdopen(dup(fromChild), "r");
    char word[64], a[256], b[256];
    while (std::fscanf(in, "%63s", word) == 1) {
        std::string w = word;
        if (w == "port" && std::fscanf(in, "%d", &child.port) == 1) continue;
        if (w == "item" && std::fscanf(in, "%255s", a) == 1) {
            child.itemIds.push_back(a);
            continue;
        }
        if (w == "cred" && std::fscanf(in, "%255s %255s", a, b) == 2) {
            child.credentials.push_back({a, b});
            continue;
        }
        if (w == "end") break;
        std::fprintf(stderr, "simulator: %s\n", word);
        fclose(in);
        return false;
    }
    fclose(in);
    return child.port > 0;
}

int StopChild(Child& child, int toChild, int fromChild) {
    close(toChild);
    FILE* in = fdopen(fromChild, "r");
    char word[64];
    int requests = -1;
    if (in && std::fscanf(in, "%63s %d", word, &requests) != 2) requests = -1;
    if (in) fclose(in);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return requests;
}

double RunJob(const Child& child, const fs::path& folder, int& succeeded) {
    openplatform::SetGatewayHost("127.0.0.1:" + std::to_string(child.port));
    copyjob::JobSetup setup;
    for (const std::string& id : child.itemIds) setup.rows.push_back({id, id, "", ""});
    setup.credentials = child.credentials;
    setup.savePath = (folder / "bench.csv").string();
    setup.packageFolder = (folder / "bench").string();
    setup.mallHost = "localhost:" + std::to_string(child.port);
    copyjob::FixedSettings settings(copyjob::CopySettings{});
    copyjob::CopyJob job(settings, [](std::string_view) {});
    auto start = std::chrono::steady_clock::now();
    if (!job.Start(setup, copyjob::ProgramSeams(), {})) return -1;
    job.Wait();
    succeeded = job.State().Succeeded();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string BigCatalog(int items, int descKb) {
    std::string paragraph =
        "<p><img src=\"http://{pichost}/img.taobaocdn.com/imgextra/i1/1/T1.jpg\"> "
        "This description is long, and it has commas, quotes \"like these\" and lines.</p>\r\n";
    std::string desc;
    while (desc.size() < static_cast<std::size_t>(descKb) * 1024) desc += paragraph;
    std::string escaped;
    for (char c : desc) {
        if (c == '"')
            escaped += "\\\"";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    std::string json =
        "{\"shops\":[{\"host\":2,\"name\":\"bench\",\"layout\":\"wangpu\",\"items\":[";
    for (int i = 0; i < items; ++i) {
        if (i) json += ",";
        json +=
            "{\"id\":\"" + std::to_string(10000000000LL + i) + "\",\"desc\":\"" + escaped + "\"}";
    }
    return json + "]}]}";
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "floor";
    const bool memory = mode == "memory";
    const int items = argc > 2 ? std::atoi(argv[2]) : (memory ? 1000 : 200);
    const int third = argc > 3 ? std::atoi(argv[3]) : (memory ? 100 : 50);
    fs::path folder = fs::temp_directory_path() / ("copyjob-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);

    sim::SimOptions options;
    std::function<void()> prepare;
    if (memory) {
        // Made in the child, so the catalog's size does not count here.
        prepare = [&] { std::ofstream(folder / "catalog.json") << BigCatalog(items, third); };
        options.catalogFile = (folder / "catalog.json").string();
    } else {
        options.latencyMs = third;
    }
    Child child;
    int toChild = -1, fromChild = -1;
    if (!StartChild(options, prepare, items, child, toChild, fromChild)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    if (static_cast<int>(child.itemIds.size()) < items) {
        std::fprintf(stderr, "the catalog has only %zu items\n", child.itemIds.size());
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    int succeeded = 0;
    double seconds = RunJob(child, folder, succeeded);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    int requests = StopChild(child, toChild, fromChild);

    std::printf("items %zu, succeeded %d, wall %.3f s\n", child.itemIds.size(), succeeded, seconds);
    if (memory) {
        std::printf("peak resident memory of the job process: %.1f MB (desc %d KB each)\n",
                    after.ru_maxrss / 1024.0, third);
    } else {
        double floor = requests * (third / 1000.0) / copyjob::kWorkerCount;
        std::printf("requests %d x %d ms / %d workers = floor %.3f s; wall / floor = %.3f\n",
                    requests, third, copyjob::kWorkerCount, floor, seconds / floor);
    }
    double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                 (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                 (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                 (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    std::printf("job process CPU %.3f s, %.2f ms per item (network calls included)\n", cpu,
                cpu * 1000.0 / std::max<std::size_t>(child.itemIds.size(), 1));
    fs::remove_all(folder);
    return succeeded == static_cast<int>(child.itemIds.size()) ? 0 : 2;
}
