/*
 * Command-line front end for the simulator: it parses the arguments into SimOptions, starts one
 * Simulator, prints its ready line, then blocks until an interrupt, terminate or hangup signal
 * arrives and stops it. main returns 0 after help or a normal stop, 2 for bad arguments and 1 when
 * Start fails. The ending signals are blocked before any simulator thread exists, so the main
 * thread can collect them with sigwait.
 */
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>

#include "sim/Faults.h"
#include "sim/Simulator.h"

namespace {

// PrintUsage appends the fault kinds' own keys after this text, which is why it ends mid-sentence.
constexpr const char* kUsage =
    "usage: velmora-sim --port P [--hosts N] [--latency MS] [--seed S] [--credentials K]\n"
    "                   [--shop-items N] [--desc-links]\n"
    "                   [--catalog FILE] [--fault RULE]... [--log FILE]\n"
    "                   [--tls [--tls-port T] [--ca-out FILE]]\n"
    "Serves the marketplace on 127.0.0.1 .. 127.0.0.N, port P (0 picks a free port).\n"
    "--tls also serves https on port T of every host (0 or none: a free port) with a\n"
    "certificate made at start; --ca-out writes it and its authority (PEM) to FILE.\n"
    "--fault KIND[:key=value,...]; every kind takes host=K, path=PREFIX, query=TEXT,\n"
    "times=N, and these of its own:\n";

void PrintUsage(std::ostream& out) {
    out << kUsage << velmora::sim::FaultKindsHelp() << "(see docs/simulator.md).\n";
}

// Accepts only a whole base-10 number within [min, max]. For example, "80x" stops at 'x' and
// fails, and "70000" fails the 0..65535 port range. Empty text is rejected up front because
// strtoll would otherwise leave `end` at the terminator and report 0.
bool ToNumber(const std::string& text, long long min, long long max, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' && out >= min && out <= max;
}

enum class Parsed { Run, Help, Error };

// One option that takes a value. An unknown option or a value out of range
// is named on stderr.
bool SetOption(const std::string& arg, const std::string& value,
               velmora::sim::SimOptions& options) {
    // The field is written even when the value fails its range check. The false return makes
    // ParseArgs give up, so main exits with 2 before that value is used.
    long long n = 0;
    bool ok = true;
    if (arg == "--port") {
        ok = ToNumber(value, 0, 65535, n);
        options.port = static_cast<int>(n);
    } else if (arg == "--hosts") {
        ok = ToNumber(value, 1, 254, n);
        options.hosts = static_cast<int>(n);
    } else if (arg == "--latency") {
        ok = ToNumber(value, 0, 600000, n);
        options.latencyMs = static_cast<int>(n);
    } else if (arg == "--seed") {
        ok = ToNumber(value, 0, INT64_MAX, n);
        options.seed = static_cast<std::uint64_t>(n);
    } else if (arg == "--credentials") {
        ok = ToNumber(value, 0, 1000, n);
        options.credentials = static_cast<int>(n);
    } else if (arg == "--shop-items") {
        ok = ToNumber(value, 1, 100000, n);
        options.shopItems = static_cast<int>(n);
    } else if (arg == "--catalog") {
        options.catalogFile = value;
    } else if (arg == "--fault") {
        options.faults.push_back(value);
    } else if (arg == "--log") {
        options.logFile = value;
    } else if (arg == "--tls-port") {
        ok = ToNumber(value, 0, 65535, n);
        options.tlsPort = static_cast<int>(n);
    } else if (arg == "--ca-out") {
        options.caOut = value;
    } else {
        std::cerr << "velmora-sim: unknown option " << arg << "\n";
        PrintUsage(std::cerr);
        return false;
    }
    if (!ok) std::cerr << "velmora-sim: bad value for " << arg << ": " << value << "\n";
    return ok;
}

// Reads the arguments in order. --tls and --desc-links take no value, and every other option
// consumes the next argument. --help or -h returns Help at once, but only if no earlier argument
// has already failed.
Parsed ParseArgs(int argc, char** argv, velmora::sim::SimOptions& options) {
    bool portGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Parsed::Help;
        if (arg == "--tls") {
            options.tls = true;
            continue;
        }
        if (arg == "--desc-links") {
            options.descLinks = true;
            continue;
        }
        // A value-taking option given as the last argument is an error.
        if (i + 1 >= argc) {
            std::cerr << "velmora-sim: " << arg << " needs a value\n";
            PrintUsage(std::cerr);
            return Parsed::Error;
        }
        if (!SetOption(arg, argv[++i], options)) return Parsed::Error;
        // Tracks presence, not value, so "--port 0" meets the requirement.
        portGiven = portGiven || arg == "--port";
    }
    // Checked after the loop, so --tls may come before or after --tls-port and --ca-out.
    if (!options.tls && (options.tlsPort != 0 || !options.caOut.empty())) {
        std::cerr << "velmora-sim: --tls-port and --ca-out need --tls\n";
        PrintUsage(std::cerr);
        return Parsed::Error;
    }
    if (!portGiven) {
        std::cerr << "velmora-sim: --port is required\n";
        PrintUsage(std::cerr);
        return Parsed::Error;
    }
    return Parsed::Run;
}

}  // namespace

int main(int argc, char** argv) {
    velmora::sim::SimOptions options;
    switch (ParseArgs(argc, argv, options)) {
        case Parsed::Help:
            PrintUsage(std::cout);
            return 0;
        case Parsed::Error:
            return 2;
        case Parsed::Run:
            break;
    }

    // Block the ending signals before any thread starts, so that only the
    // main thread receives them, in sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Threads inherit this mask, so the block must happen before the Simulator starts any. SIGPIPE
    // is ignored so that writing to a closed connection fails the write instead of ending the
    // process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    velmora::sim::Simulator simulator(options);
    std::string error;
    if (!simulator.Start(error)) {
        std::cerr << "velmora-sim: " << error << "\n";
        return 1;
    }
    // std::endl flushes, so a process reading stdout sees the ready line as soon as every host
    // accepts connections.
    std::cout << simulator.ReadyLine() << std::endl;

    int received = 0;
    // Any of the three blocked signals wakes this call; which one arrived is not used.
    sigwait(&signals, &received);
    simulator.Stop();
    return 0;
}
