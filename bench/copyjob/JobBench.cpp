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
//   copyjob_job_bench pictures [ITEMS=72] [LATENCY_MS=50] [TRANSFERS=16]
//     description pictures on, each item with 12 description pictures (3
//     of them shared by every item) and 3 main and sale-property pictures:
//     wall time against the sequential floor (as above) and the concurrent
//     floor (the longer of the chain gateway -> pictures of each worker's
//     items and the picture requests through TRANSFERS at a time); from
//     the simulator's request log, addresses fetched twice and connections
//     per host.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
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
    // Only StopChild fills this, from the child's last line; StartChild leaves it at 0.
    int requests = 0;  // filled at the end
};

// Starts the simulator in a forked child (before this process has any
// thread). The child reports its port, item ids and credentials through a
// pipe, then serves until told to stop, and reports its request count.
bool StartChild(const sim::SimOptions& options, const std::function<void()>& prepare, int items,
                Child& child, int& toChild, int& fromChild) {
    // down carries nothing but its end-of-file (parent to child); up carries the child's text
    // lines (child to parent).
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    child.pid = fork();
    if (child.pid < 0) return false;
    if (child.pid == 0) {
        // The child must drop its copy of the write end, or its read on down[0] would never see
        // end-of-file.
        close(down[1]);
        close(up[0]);
        // Runs in the child's copy of the parent's memory, so lambdas capturing the caller's
        // locals by reference still work here.
        if (prepare) prepare();
        sim::Simulator sim(options);
        std::string error;
        FILE* out = fdopen(up[1], "w");
        if (!sim.Start(error)) {
            std::fprintf(out, "error %s\n", error.c_str());
            std::fflush(out);
            // _exit skips atexit handlers and static destructors inherited from the parent.
            _exit(1);
        }
        std::fprintf(out, "port %d\n", sim.Port());
        int n = 0;
        for (const auto& shop : sim.GetCatalog().shops) {
            for (const auto& id : shop.itemIds) {
                // Only the first `items` ids across all shops are sent; fewer arrive if the
                // catalog is smaller.
                if (n++ < items) std::fprintf(out, "item %s\n", id.c_str());
            }
        }
        for (const auto& c : sim.GetCatalog().credentials) {
            std::fprintf(out, "cred %s %s\n", c.appkey.c_str(), c.secret.c_str());
        }
        std::fprintf(out, "end\n");
        std::fflush(out);
        char byte;
        // Blocks until the parent closes toChild in StopChild; only then does the child report its
        // request count and stop.
        while (read(down[0], &byte, 1) > 0) {
        }
        std::fprintf(out, "requests %zu\n", sim.Requests().size());
        std::fflush(out);
        sim.Stop();
        _exit(0);
    }
    // The parent closes its copy of up's write end so that reads see end-of-file once the child
    // exits.
    close(down[0]);
    close(up[1]);
    toChild = down[1];
    fromChild = up[0];
    // Reads through a duplicate descriptor so fclose leaves fromChild open for StopChild. The
    // child writes nothing after "end" until told to stop, so this FILE's buffer cannot swallow
    // the later "requests" line.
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
        // Any other word, such as the "error" line of a failed start, ends the read. Only that
        // first word is printed.
        std::fprintf(stderr, "simulator: %s\n", word);
        fclose(in);
        return false;
    }
    fclose(in);
    // Succeeds only when a positive port was reported.
    return child.port > 0;
}

int StopChild(Child& child, int toChild, int fromChild) {
    // Closing the last write end gives the child end-of-file, which makes it write its request
    // count.
    close(toChild);
    FILE* in = fdopen(fromChild, "r");
    char word[64];
    int requests = -1;
    // Expects the single line "requests N". Returns -1 if it cannot be read.
    if (in && std::fscanf(in, "%63s %d", word, &requests) != 2) requests = -1;
    if (in) fclose(in);
    int status = 0;
    // Reaps the child so no zombie is left.
    waitpid(child.pid, &status, 0);
    return requests;
}

// How long at least one worker waited for a credential to come out of a
// call limit, in all.
class WaitClock {
public:
    // Counts workers being told to wait. The first one starts an interval and the last one to
    // report 0 closes it. So overlapping waits count once: A waits from 0 s to 2 s and B from 1 s
    // to 3 s, total 3 s. A 0 with nobody waiting is ignored.
    void Told(long long seconds) {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (seconds > 0 && waiting_++ == 0) since_ = now;
        if (seconds == 0 && waiting_ > 0 && --waiting_ == 0) total_ += now - since_;
    }
    double Seconds() const {
        std::lock_guard lock(mutex_);
        return std::chrono::duration<double>(total_).count();
    }

private:
    mutable std::mutex mutex_;
    int waiting_ = 0;
    std::chrono::steady_clock::time_point since_{};
    std::chrono::steady_clock::duration total_{};
};

double RunJob(const Child& child, const fs::path& folder, int& succeeded,
              const copyjob::CopySettings& copySettings = {},
              int transfers = copyjob::kPictureTransfers, WaitClock* waits = nullptr) {
    // The gateway host is set for the whole process and points at the simulator's port.
    openplatform::SetGatewayHost("127.0.0.1:" + std::to_string(child.port));
    copyjob::JobSetup setup;
    // Each item id fills both of the row's first two fields.
    for (const std::string& id : child.itemIds) setup.rows.push_back({id, id, "", ""});
    setup.credentials = child.credentials;
    setup.savePath = (folder / "bench.csv").string();
    setup.packageFolder = (folder / "bench").string();
    setup.mallHost = "localhost:" + std::to_string(child.port);
    copyjob::FixedSettings settings(copySettings);
    copyjob::CopyJob job(settings, [](std::string_view) {});
    copyjob::JobSeams seams = copyjob::ProgramSeams();
    seams.pictureTransfers = transfers;
    copyjob::JobEvents events;
    if (waits) events.onWaiting = [waits](long long seconds) { waits->Told(seconds); };
    auto start = std::chrono::steady_clock::now();
    // Returns -1 without touching succeeded when the job does not start. The measured time covers
    // Start and Wait.
    if (!job.Start(setup, seams, std::move(events))) return -1;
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
    // Escapes only the quotes and line ends the paragraph contains, so the text fits in a JSON
    // string.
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
        // Ids run from 10000000000 upward, all 11 digits for any realistic count.
        json +=
            "{\"id\":\"" + std::to_string(10000000000LL + i) + "\",\"desc\":\"" + escaped + "\"}";
    }
    return json + "]}]}";
}

double CpuSeconds(const rusage& before, const rusage& after) {
    // User plus system time consumed between the two samples.
    return (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
           (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
           (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
           (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
}

std::string LoadAverage() {
    // The first field of /proc/loadavg, the one-minute load average.
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

constexpr int kSharedPictures = 3;
constexpr int kOwnPictures = 9;
constexpr int kItemPictures = 3;

std::string PictureCatalog(int items) {
    const std::string pic = "http://{pichost}/img.taobaocdn.com/";
    std::string json =
        "{\"shops\":[{\"host\":2,\"name\":\"bench\",\"layout\":\"wangpu\",\"items\":[";
    for (int i = 0; i < items; ++i) {
        std::string id = std::to_string(10000000000LL + i);
        std::string desc;
        // Pictures 0 to 2 have the same address in every item. Pictures 3 to 11 lie under the
        // item's own id, odd ones .gif and even ones .jpg.
        for (int k = 0; k < kSharedPictures + kOwnPictures; ++k) {
            std::string path = k < kSharedPictures
                                   ? "shared/" + std::to_string(k) + ".jpg"
                                   : "own/" + id + "/" + std::to_string(k) + (k % 2 ? ".gif" : ".jpg");
            // The \\\" in the source becomes \" inside the JSON string.
            desc += "<p><img src=\\\"" + pic + path + "\\\" align=\\\"absmiddle\\\">";
            desc += "Paragraph " + std::to_string(k) + "</p>";
        }
        if (i) json += ",";
        // Besides the twelve in the description, each item has two main pictures and one
        // sale-property picture. With 72 items that is 3 + 72 × 12 = 867 distinct addresses.
        json += "{\"id\":\"" + id + "\",\"title\":\"Item " + std::to_string(i) +
                "\",\"desc\":\"" + desc + "\",\"item_imgs\":[\"" + pic + "own/" + id +
                "/m1.jpg\",\"" + pic + "own/" + id + "/m2.png\"],\"prop_imgs\":[{\"url\":\"" + pic +
                "own/" + id + "/p1.gif\",\"properties\":\"1:2\"}]}";
    }
    return json + "]}]}";
}

struct LogFigures {
    int requests = 0;
    int pictureRequests = 0;
    // Counted once per address, at its second request.
    int fetchedTwice = 0;  // picture addresses asked for more than once
    std::map<std::string, int> connectionsPerHost;
};

// Reads the simulator's request log: time, host, method, target, client port.
LogFigures ReadRequestLog(const fs::path& path) {
    LogFigures f;
    // perTarget counts requests per picture address; ports gathers the distinct client ports seen
    // per host.
    std::map<std::string, int> perTarget;
    std::map<std::string, std::set<std::string>> ports;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cols;
        std::size_t pos = 0;
        for (std::size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1) {
            cols.push_back(line.substr(pos, tab - pos));
        }
        cols.push_back(line.substr(pos));
        // Lines with fewer than five tab-separated columns are skipped and counted nowhere.
        if (cols.size() < 5) continue;
        ++f.requests;
        ports[cols[1]].insert(cols[4]);
        if (cols[3].starts_with("/img.taobaocdn.com/")) {
            ++f.pictureRequests;
            if (++perTarget[cols[3]] == 2) ++f.fetchedTwice;
        }
    }
    // Each distinct client port of a host is taken as one connection.
    for (const auto& [host, set] : ports) f.connectionsPerHost[host] = static_cast<int>(set.size());
    return f;
}

int RunPictures(int items, int latencyMs, int transfers, const fs::path& folder) {
    sim::SimOptions options;
    options.latencyMs = latencyMs;
    options.logFile = (folder / "requests.log").string();
    options.catalogFile = (folder / "catalog.json").string();
    // Writes the catalog in the child before the simulator reads it, keeping its building out of
    // this process's figures.
    auto prepare = [&] { std::ofstream(folder / "catalog.json") << PictureCatalog(items); };
    Child child;
    int toChild = -1, fromChild = -1;
    if (!StartChild(options, prepare, items, child, toChild, fromChild)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    copyjob::CopySettings settings;
    settings.downloadPictures = true;
    int succeeded = 0;
    rusage before{}, after{};
    // getrusage(RUSAGE_SELF) covers only this process, so the simulator's CPU in the child is left
    // out.
    getrusage(RUSAGE_SELF, &before);
    double seconds = RunJob(child, folder, succeeded, settings, transfers);
    getrusage(RUSAGE_SELF, &after);
    StopChild(child, toChild, fromChild);
    LogFigures log = ReadRequestLog(folder / "requests.log");

    const double latency = latencyMs / 1000.0;
    // Every logged request costs one latency, spread over the workers.
    const double sequential = log.requests * latency / copyjob::kWorkerCount;
    // Each item: its gateway answer, then its pictures side by side.
    const int itemsPerWorker = (items + copyjob::kWorkerCount - 1) / copyjob::kWorkerCount;
    // Two latencies per item in sequence. With 5 workers and 50 ms, 72 items give 15 per worker
    // and 15 × 2 × 0.05 = 1.5 s.
    const double chain = itemsPerWorker * 2 * latency;
    // 867 picture requests at 50 ms through 16 transfers take at least 867 × 0.05 / 16 ≈ 2.7 s.
    const double throughLimit = log.pictureRequests * latency / transfers;
    const double concurrent = std::max(chain, throughLimit);
    std::printf("items %d, succeeded %d, wall %.3f s, %d transfers\n", items, succeeded, seconds,
                transfers);
    std::printf("requests %d (pictures %d) x %d ms / %d workers = sequential floor %.3f s; "
                "wall / sequential floor = %.3f\n",
                log.requests, log.pictureRequests, latencyMs, copyjob::kWorkerCount, sequential,
                seconds / sequential);
    std::printf("concurrent floor %.3f s (chain %.3f s, pictures through the limit %.3f s); "
                "wall / concurrent floor = %.3f\n",
                concurrent, chain, throughLimit, seconds / concurrent);
    std::printf("job process CPU %.3f s; load average at the end %s\n", CpuSeconds(before, after),
                LoadAverage().c_str());
    std::printf("picture addresses fetched more than once: %d\n", log.fetchedTwice);
    for (const auto& [host, n] : log.connectionsPerHost) {
        std::printf("connections to %s: %d (for %d transfers + %d workers)\n", host.c_str(), n,
                    transfers, copyjob::kWorkerCount);
    }
    // Exit 0 when every item succeeded, 2 otherwise; a simulator that does not start gives 1.
    return succeeded == items ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "floor";
    const bool memory = mode == "memory";
    // The whole app banned for 2 s on every 5th gateway call.
    const bool ban = mode == "ban";
    // Defaults: 1000 items for memory, 72 for ban, 200 otherwise.
    const int items = argc > 2 ? std::atoi(argv[2]) : (memory ? 1000 : ban ? 72 : 200);
    // The third argument is the description size in KB for memory and the latency in ms for the
    // other modes.
    const int third = argc > 3 ? std::atoi(argv[3]) : (memory ? 100 : 50);
    fs::path folder = fs::temp_directory_path() / ("copyjob-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    if (mode == "pictures") {
        // The pictures mode reads its own arguments, including TRANSFERS, and runs apart from the
        // shared path below.
        int status = RunPictures(argc > 2 ? std::atoi(argv[2]) : 72,
                                 argc > 3 ? std::atoi(argv[3]) : 50,
                                 argc > 4 ? std::atoi(argv[4]) : copyjob::kPictureTransfers, folder);
        fs::remove_all(folder);
        return status;
    }

    sim::SimOptions options;
    std::function<void()> prepare;
    if (memory) {
        // Made in the child, so the catalog's size does not count here.
        prepare = [&] { std::ofstream(folder / "catalog.json") << BigCatalog(items, third); };
        options.catalogFile = (folder / "catalog.json").string();
    } else {
        // The memory run sets no latency here.
        options.latencyMs = third;
    }
    // The fault text goes to the simulator unchanged.
    if (ban) options.faults = {"ban:every=5,seconds=2"};
    Child child;
    int toChild = -1, fromChild = -1;
    if (!StartChild(options, prepare, items, child, toChild, fromChild)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    // Too few items only warns; the run goes on with those received.
    if (static_cast<int>(child.itemIds.size()) < items) {
        std::fprintf(stderr, "the catalog has only %zu items\n", child.itemIds.size());
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    int succeeded = 0;
    WaitClock waits;
    double seconds = RunJob(child, folder, succeeded, {}, copyjob::kPictureTransfers, &waits);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Must come after the job ends, since the child counts requests only once it is told to stop.
    int requests = StopChild(child, toChild, fromChild);

    std::printf("items %zu, succeeded %d, wall %.3f s\n", child.itemIds.size(), succeeded, seconds);
    if (memory) {
        // ru_maxrss counts kilobytes on Linux, so /1024 gives MB.
        std::printf("peak resident memory of the job process: %.1f MB (desc %d KB each)\n",
                    after.ru_maxrss / 1024.0, third);
    } else {
        // Uses the child's own request count. With 200 items, 400 requests, 50 ms and 5 workers,
        // this would be 4 s.
        double floor = requests * (third / 1000.0) / copyjob::kWorkerCount;
        std::printf("requests %d x %d ms / %d workers = floor %.3f s; wall / floor = %.3f\n",
                    requests, third, copyjob::kWorkerCount, floor, seconds / floor);
        if (ban) {
            const double banned = waits.Seconds();
            // The ban time is added to the floor because no worker can make progress on a banned
            // credential.
            std::printf(
                "time with a worker waiting out a ban %.3f s; wall / (floor + bans) = "
                "%.3f\n",
                banned, seconds / (floor + banned));
        }
    }
    double cpu = CpuSeconds(before, after);
    std::printf("job process CPU %.3f s, %.2f ms per item (network calls included)\n", cpu,
                cpu * 1000.0 / std::max<std::size_t>(child.itemIds.size(), 1));
    fs::remove_all(folder);
    // Success means every item received from the child succeeded, not the requested ITEMS.
    return succeeded == static_cast<int>(child.itemIds.size()) ? 0 : 2;
}
