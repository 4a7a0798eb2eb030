#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/Catalog.h"
#include "sim/Faults.h"

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

// The marketplace simulator: the item-page host, the open platform gateway,
// the credential service and the picture hosts on 127.0.0.1, and one shop on
// each of 127.0.0.2 .. 127.0.0.N, all on one port. Requests are routed by
// their Host header. Tests start one in-process; velmora-sim wraps it.
namespace velmora::sim {

struct SimOptions {
    int port = 0;  // 0: a free port, the same on every host
    int hosts = 5;
    int latencyMs = 0;  // added to every answer
    std::uint64_t seed = 1;
    int credentials = 3;
    int shopItems = kDefaultShopItems;  // items of each generated shop
    bool descLinks = false;             // generated descriptions link to marketplace pages
    std::string catalogFile;  // JSON; replaces the generated catalog
    std::vector<std::string> faults;
    std::string logFile;  // one line per request; "" for none
    // Also serve https on a second port of every host (tlsPort, 0: a free
    // one), with a certificate made at start; caOut names a file that
    // receives the authority's and the host's certificates (PEM).
    bool tls = false;
    int tlsPort = 0;
    std::string caOut;
};

struct LoggedRequest {
    std::string time;  // local time, "yyyy-mm-dd hh:mm:ss.mmm"
    std::string host;  // the Host header as sent
    std::string method;
    std::string target;  // path and query as sent
    int clientPort = 0;  // the client's end of the connection: requests on one connection share it
};

class TlsMaterial;

class Simulator {
public:
    explicit Simulator(SimOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Builds the catalog, binds every host and starts serving; returns once
    // every host accepts connections. False with a message on failure.
    bool Start(std::string& error);
    // Ends waiting and hanging requests, stops every host and joins its thread.
    void Stop();

    int Port() const { return port_; }
    int TlsPort() const { return tlsPort_; }  // 0 without tls
    // The authority's and the host's certificates (PEM); empty without tls.
    std::string CaPem() const;
    int Hosts() const { return options_.hosts; }
    // "127.0.0.K:PORT"
    std::string HostAddress(int k) const;
    std::string TlsHostAddress(int k) const;  // "127.0.0.K:TLSPORT"
    std::string ServiceBase() const;  // "http://127.0.0.1:PORT"
    std::string GatewayHost() const;  // "127.0.0.1:PORT"
    std::string ItemHost() const;     // "127.0.0.1:PORT"
    std::string MallHost() const;     // "localhost:PORT"
    std::string ReadyLine() const;

    const Catalog& GetCatalog() const { return catalog_; }

    // Faults can be added while serving; they apply to later requests.
    bool AddFault(const std::string& rule, std::string& error);
    void ClearFaults() { faults_.Clear(); }

    std::vector<LoggedRequest> Requests() const;
    void ClearRequests();
    // Waits until `done` holds for the requests logged so far, or `limit`
    // has passed; true when it holds.
    bool AwaitRequests(const std::function<bool(const std::vector<LoggedRequest>&)>& done,
                       std::chrono::milliseconds limit) const;

private:
    void Handle(const httplib::Request& req, httplib::Response& res);
    void Serve(const RequestInfo& info, const httplib::Request& req, httplib::Response& res);
    void ServeGateway(const RequestInfo& info, httplib::Response& res);
    void ServeShop(const RequestInfo& info, const httplib::Request& req, httplib::Response& res);
    std::map<std::string, std::uint64_t>::const_iterator FindPicture(const std::string& path) const;
    int HostOf(const httplib::Request& req) const;
    void Log(const httplib::Request& req);
    // Waits up to `ms`, or until Stop(); true when stopped.
    bool WaitOrStop(int ms);

    SimOptions options_;
    Catalog catalog_;
    std::map<std::string, std::uint64_t> pictures_;
    FaultSet faults_;
    int port_ = 0;

    // Binds one server per host, all on one port (0: a free one, which is
    // returned in `port`).
    bool BindHosts(bool tls, int& port, std::string& error);

    std::unique_ptr<TlsMaterial> tls_;
    int tlsPort_ = 0;
    std::vector<std::unique_ptr<httplib::Server>> servers_;
    std::vector<std::thread> threads_;

    mutable std::mutex logMutex_;
    mutable std::condition_variable logged_;
    std::vector<LoggedRequest> log_;
    std::ofstream logFile_;

    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
};

}  // namespace velmora::sim
