#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/CredentialDocument.h"
#include "cli/Cli.h"
#include "cli/CliHost.h"
#include "platform/Host.h"

int main(int argc, char** argv) {
    // A reader that goes away (`velmora-cli copy ... | head`) must not end the
    // job: writes to the closed pipe fail quietly, the job runs to its end,
    // writes its package and exits with the status it would have had.
    std::signal(SIGPIPE, SIG_IGN);
    // A file size limit makes the write that passes it fail (and the file
    // stay as it was) instead of killing the process mid-job.
    std::signal(SIGXFSZ, SIG_IGN);
    velmora::cli::CliHost host(std::cout, std::cerr);
    velmora::platform::SetHost(&host);
    velmora::cli::CliServices services;
    services.loadCredentials = [](const std::string& serviceBase) {
        return velmora::app::LoadCredentialsExplained(serviceBase);
    };
    services.in = &std::cin;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = velmora::cli::RunCli(args, std::cout, std::cerr, services);
    std::cout.flush();
    velmora::platform::SetHost(nullptr);
    return status;
}
