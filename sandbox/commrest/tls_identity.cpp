/*
 * Makes a P-256 key and a certificate signed with that same key, all in memory, and returns them
 * together with the certificate's PEM text. The order of steps matters: names, validity, public
 * key and extensions go in before the signature, because the signature covers them, and the PEM
 * text is written from the signed certificate. A checked step that fails returns null, and the
 * smart pointers of the half-built result free what it already holds.
 */
#include "sandbox/commrest/tls_identity.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace sandbox::commrest {
namespace {

// The certificate is both issuer and subject in the context because it signs itself. The "hash"
// key identifier is computed from the subject's public key, so the key must be set before this is
// called for it. X509_add_ext stores a copy, hence the free on success and failure alike.
bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) return false;
    bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

}  // namespace

std::unique_ptr<TlsIdentity> makeSelfSignedIdentity() {
    auto identity = std::make_unique<TlsIdentity>();
    // An EC key: made in a moment, unlike an RSA one.
    identity->key.reset(EVP_EC_gen("P-256"));
    if (!identity->key) return nullptr;
    identity->certificate.reset(X509_new());
    X509* cert = identity->certificate.get();
    if (cert == nullptr) return nullptr;

    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    serial[0] &= 0x7f;  // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    bool serialSet =
        bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
    if (!serialSet) return nullptr;

    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    // Starting an hour in the past lets a client whose clock runs slightly behind accept the
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60 * 60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 60 * 60);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("pemo sandbox"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, identity->key.get());
    if (!addExtension(cert, NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !addExtension(cert, NID_ext_key_usage, "serverAuth") ||
        !addExtension(cert, NID_subject_key_identifier, "hash") ||
        !addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")) {
        return nullptr;
    }
    if (X509_sign(cert, identity->key.get(), EVP_sha256()) == 0) return nullptr;

    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return nullptr;
    if (PEM_write_bio_X509(bio, cert) == 1) {
        char* data = nullptr;
        // The pointer leads into the BIO's own buffer, so the text has to be copied before
        // BIO_free.
        long size = BIO_get_mem_data(bio, &data);
        identity->certificatePem.assign(data, static_cast<size_t>(size));
    }
    BIO_free(bio);
    if (identity->certificatePem.empty()) return nullptr;
    return identity;
}

}  // namespace sandbox::commrest
