#pragma once

#include <memory>
#include <string>

// The simulator's own certificate authority and the one host certificate it
// signs, made afresh at every start: the certificate names every host the
// simulator serves (localhost and 127.0.0.1 .. 127.0.0.N), so a client that
// trusts the authority verifies every https host.
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace velmora::sim {

class TlsMaterial {
public:
    TlsMaterial();
    ~TlsMaterial();
    TlsMaterial(const TlsMaterial&) = delete;
    TlsMaterial& operator=(const TlsMaterial&) = delete;

    // Makes the authority and the host certificate for `hosts` loopback
    // addresses. False with a message on failure.
    bool Make(int hosts, std::string& error);

    X509* HostCertificate() const { return hostCert_; }
    EVP_PKEY* HostKey() const { return hostKey_; }
    // PEM text: the authority's certificate, then the host certificate.
    std::string Pem() const { return pem_; }

private:
    EVP_PKEY* caKey_ = nullptr;
    X509* caCert_ = nullptr;
    EVP_PKEY* hostKey_ = nullptr;
    X509* hostCert_ = nullptr;
    std::string pem_;
};

}  // namespace velmora::sim
