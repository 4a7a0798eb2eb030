// Peak memory of XmlDocument::Load on hostile gateway answers, per byte of
// answer. Each case runs in a child process of its own: the child builds the
// answer, resets its peak resident size (/proc/self/clear_refs), loads, and
// reports how far the peak rose above what it held before the load.
//
//   xml_memory_probe [MB ...]      (default: 6 60)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "openplatform/XmlDocument.h"

namespace {

// Scans /proc/self/status for the first line that starts with `key` and parses the number after it
// with atol, which skips the blanks. The value is in kB, as the kernel writes it. Gives -1 when no
// line matches or the file cannot be opened.
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

// Appends whole pieces after `head` until the body holds at least `bytes`, so it can overshoot by
// less than one piece. For example, "<a/>" with 10 bytes gives three pieces, or 12 bytes. The
// reserve covers that overshoot.
std::string Repeat(const std::string& piece, std::size_t bytes, const std::string& head = "",
                   const std::string& tail = "") {
    std::string s = head;
    s.reserve(bytes + head.size() + tail.size() + piece.size());
    while (s.size() < bytes + head.size()) s += piece;
    return s + tail;
}

struct Case {
    const char* name;
    std::function<std::string(std::size_t)> make;
};

// The answer is built before VmRSS is sampled, so its own bytes belong to the baseline. The peak
// is read after the load while `doc` is still alive, so the node count below comes from the loaded
// tree.
void RunCase(const Case& c, std::size_t bytes) {
    const std::string answer = c.make(bytes);
    const long before = StatusKb("VmRSS:");
    // Writing "5" resets VmHWM to the current resident size, so the peak read after the load
    // reflects only what the load added.
    std::ofstream("/proc/self/clear_refs") << "5";
    velmora::openplatform::XmlDocument doc;
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = doc.Load(answer);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = StatusKb("VmHWM:");
    // The kB difference becomes bytes here. It is printed in decimal MB and as a multiple of the
    // answer's length.
    const double rise = double(peak - before) * 1024.0;
    std::printf(
        "%-34s %6.1f MB  loaded=%-5s nodes=%-8d peak rise %7.1f MB = %5.2f x answer  %.2f s\n",
        c.name, double(answer.size()) / 1e6, loaded ? "true" : "false", doc.GetTree().NodeCount(),
        rise / 1e6, rise / double(answer.size()), seconds);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    // Arguments are decimal megabytes, so "0.5" means 500000 bytes. Text that is not a number
    // gives 0.
    for (int i = 1; i < argc; ++i) sizes.push_back(std::size_t(std::atof(argv[i]) * 1e6));
    if (sizes.empty()) sizes = {6'000'000, 60'000'000};
    const std::vector<Case> cases = {
        {"unclosed elements <a>", [](std::size_t n) { return Repeat("<a>", n); }},
        {"empty elements <a/>", [](std::size_t n) { return Repeat("<a/>", n, "<r>", "</r>"); }},
        {"closed elements <a></a>",
         [](std::size_t n) { return Repeat("<a></a>", n, "<r>", "</r>"); }},
        {"attributes b=c in one tag", [](std::size_t n) { return Repeat(" b=c", n, "<r", "/>"); }},
        {"CDATA sections",
         [](std::size_t n) { return Repeat("<a><![CDATA[]]></a>", n, "<r>", "</r>"); }},
        {"unclosed elements, UTF-8 declared",
         [](std::size_t n) {
             return Repeat("<a>", n, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
         }},
        {"real shape: 1 KB texts in items",
         [](std::size_t n) {
             return Repeat("<item><title>" + std::string(1000, 'x') + "</title></item>", n, "<r>",
                           "</r>");
         }},
    };
    for (std::size_t bytes : sizes) {
        for (const Case& c : cases) {
            // Flushing before fork keeps buffered output from being written a second time by the
            // child.
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                RunCase(c, bytes);
                std::fflush(stdout);
                // The child flushes by hand because _exit skips stdio flushing and the exit
                // handlers.
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            // A child killed by a signal or ending with a nonzero code is reported with the raw
            // waitpid status.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                std::printf("%-34s child ended abnormally (status %d)\n", c.name, status);
        }
    }
    return 0;
}
