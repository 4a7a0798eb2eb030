#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/HttpTransfer.h"

// The pieces PerformHttpTransfer is made of, shared by its three files:
// HttpTransferSetup.cpp (what is asked of libcurl: request line, header
// lines, proxy, redirects), HttpTransfer.cpp (the exchange on a pooled multi
// handle) and HttpTransferOutcome.cpp (what the answer was, or why none came).
// Not for use outside src/platform.
namespace velmora::platform::transfer {

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

struct Sink {
    std::string headers;
    std::string body;
    std::size_t maxBody = kMaxResponseBytes;
    bool tooLarge = false;
    // libcurl's own word that it took the environment's proxy (the text of
    // its debug callback), when the environment decides.
    std::string environmentProxy;
};

// How one request reaches its server, decided once before the first hop.
struct ProxyRoute {
    enum class Kind {
        Direct,       // no proxy at all, the environment's included
        Named,        // the request's or the program's: used for every host
        Environment,  // libcurl applies http_proxy, https_proxy, no_proxy
    };
    Kind kind = Kind::Direct;
    std::string address;  // scheme://host:port, without the log-on
    std::string user, password;
    bool logOn = false;
    std::string shown;  // what a text may say of it
};
ProxyRoute ChooseProxy(const HttpTransferRequest& req);

// The request as it stands for the next hop: the url, its header lines and
// what may go only to the server first asked.
struct Hop {
    std::string url;
    std::vector<std::string> lines;
    ListPtr list;
};

// A file: address must name a regular file.
bool FileAddressIsSafe(const std::string& url);

// Everything the transfer asks of libcurl before its first hop.
void SetRequestOptions(CURL* e, const HttpTransferRequest& req, Hop& hop, const ProxyRoute& route,
                       CURLSH* share, bool cookieStore, Sink& sink);

enum class RedirectCheck { Follow, HttpsToHttp };
// Points the handle at `next`. A hop to another scheme, host or port
// carries neither the log-on, nor the cookie text, nor the Referer; a 301,
// 302 or 303 after a POST becomes a GET, as browsers do.
RedirectCheck PrepareRedirect(CURL* e, const HttpTransferRequest& req, Hop& hop,
                              const std::string& next, long status);

// Header lines as libcurl takes them, with the lines libcurl would add of its
// own kept out.
ListPtr MakeHeaderList(const std::vector<std::string>& lines, const HttpTransferRequest& req);

// Outcome.
bool ConnectionLeftOpen(const std::string& headers);
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);

}  // namespace velmora::platform::transfer
