#pragma once
// A throw-away key and self-signed certificate for a loopback HTTPS server,
// made in memory when the server starts. The certificate names 127.0.0.1
// and localhost, so a client that trusts it checks the host as usual.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace sandbox::commrest {

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct TlsIdentity {
    std::unique_ptr<X509, X509Deleter> certificate;
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;
    std::string certificatePem;
};

// Nothing when OpenSSL could not make one.
std::unique_ptr<TlsIdentity> makeSelfSignedIdentity();

}  // namespace sandbox::commrest
