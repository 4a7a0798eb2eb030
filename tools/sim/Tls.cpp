/*
 * Makes a fresh P-256 certificate authority and one server certificate that it signs, for serving
 * https. Make creates both keys and both bare certificates through NewCertificate, self-signs the
 * authority, then adds the host's extensions through AddExtension and signs it with the
 * authority's key, and finally keeps both as PEM text built by PemOf. The four OpenSSL objects
 * stay owned by TlsMaterial until its destructor frees them, also after a failed Make.
 */
#include "sim/Tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace velmora::sim {
namespace {

// A P-256 key: quick to make, and every TLS library speaks it.
EVP_PKEY* NewKey() {
    return EVP_EC_gen("P-256");
}

// Builds the extension from OpenSSL config text with `issuer` and `cert` set in the context, which
// values such as "hash" and "keyid" need to compute key identifiers. It is appended at the end
// (-1), and this copy is freed because X509_add_ext stores a duplicate.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `commonName`, valid from an hour ago for
// thirty days; signed later.
X509* NewCertificate(EVP_PKEY* key, const char* commonName) {
    X509* cert = X509_new();
    if (!cert) return nullptr;
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;  // a positive number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // Version 2 means X.509 v3, which extensions require. The validity times are offsets in
    // seconds from now, and the chain stops at the first step that fails.
    const bool ok = X509_set_version(cert, 2) == 1 && bn &&
                    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) &&
                    X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
                    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600) &&
                    X509_set_pubkey(cert, key) == 1 &&
                    X509_NAME_add_entry_by_txt(
                        X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                        reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1;
    // The serial has already been copied into the certificate, so the BIGNUM is freed on both
    // paths; BN_free accepts null.
    BN_free(bn);
    if (!ok) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

std::string PemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    std::string out;
    if (PEM_write_bio_X509(bio, cert) == 1) {
        char* data = nullptr;
        // The pointer refers to the BIO's own buffer, so the text is copied before BIO_free. Any
        // failure gives an empty string.
        long n = BIO_get_mem_data(bio, &data);
        if (n > 0) out.assign(data, std::size_t(n));
    }
    BIO_free(bio);
    return out;
}

}  // namespace

TlsMaterial::TlsMaterial() = default;

TlsMaterial::~TlsMaterial() {
    X509_free(hostCert_);
    EVP_PKEY_free(hostKey_);
    X509_free(caCert_);
    EVP_PKEY_free(caKey_);
}

bool TlsMaterial::Make(int hosts, std::string& error) {
    caKey_ = NewKey();
    hostKey_ = NewKey();
    if (!caKey_ || !hostKey_) {
        error = "cannot make a key for the certificates";
        return false;
    }
    caCert_ = NewCertificate(caKey_, "velmora-sim authority");
    hostCert_ = NewCertificate(hostKey_, "127.0.0.1");
    if (!caCert_ || !hostCert_) {
        error = "cannot make the certificates";
        return false;
    }
    std::string names = "DNS:localhost";
    for (int k = 1; k <= hosts; ++k) names += ",IP:127.0.0." + std::to_string(k);
    // The authority is finished and signed first, because the host's authority key identifier
    // ("keyid:always") copies the authority's subject key identifier, which must already exist.
    // Each issuer name is set before the signature that covers it.
    const bool ok =
        X509_set_issuer_name(caCert_, X509_get_subject_name(caCert_)) == 1 &&
        AddExtension(caCert_, caCert_, NID_basic_constraints, "critical,CA:TRUE") &&
        AddExtension(caCert_, caCert_, NID_key_usage, "critical,keyCertSign,cRLSign") &&
        AddExtension(caCert_, caCert_, NID_subject_key_identifier, "hash") &&
        X509_sign(caCert_, caKey_, EVP_sha256()) > 0 &&
        X509_set_issuer_name(hostCert_, X509_get_subject_name(caCert_)) == 1 &&
        AddExtension(hostCert_, caCert_, NID_basic_constraints, "critical,CA:FALSE") &&
        AddExtension(hostCert_, caCert_, NID_key_usage, "critical,digitalSignature") &&
        AddExtension(hostCert_, caCert_, NID_ext_key_usage, "serverAuth") &&
        AddExtension(hostCert_, caCert_, NID_subject_key_identifier, "hash") &&
        AddExtension(hostCert_, caCert_, NID_authority_key_identifier, "keyid:always") &&
        AddExtension(hostCert_, caCert_, NID_subject_alt_name, names) &&
        X509_sign(hostCert_, caKey_, EVP_sha256()) > 0;
    if (!ok) {
        error = "cannot sign the certificates";
        return false;
    }
    // Authority first, host second, as Pem() documents; an empty result counts as failure.
    pem_ = PemOf(caCert_) + PemOf(hostCert_);
    return !pem_.empty();
}

}  // namespace velmora::sim
