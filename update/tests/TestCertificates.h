/*
 * Builds the certificates lazily through a function-local static, so the openssl runs happen once,
 * on the first Get, and their folder lasts until the program exits. The constructor runs four
 * openssl commands in a fixed order: the CA, then a server key and request, then the CA signing
 * that request with the extension file, then an unrelated self-signed pair. The accessors only
 * return paths in that folder.
 */
#pragma once
// Certificates for the loopback HTTPS server, made once per test program with the openssl command: a test
// CA, a server certificate it signed for 127.0.0.1 and localhost, and a self-signed one for the same names
// that no client trusts. Removed when the program ends.
#include "Signing.h"
#include "TestFolder.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace Quorvane::UpdateTests {

class TestCertificates {
public:
    static const TestCertificates& Get() {
        static const TestCertificates certificates;
        return certificates;
    }

    std::string CaFile() const { return Path("ca.pem"); }
    std::string ServerCertificate() const { return Path("server.pem"); }
    std::string ServerKey() const { return Path("server.key"); }
    std::string SelfSignedCertificate() const { return Path("self.pem"); }
    std::string SelfSignedKey() const { return Path("self.key"); }

private:
    TestCertificates() {
        const std::string names = "subjectAltName=IP:127.0.0.1,DNS:localhost";
        std::ofstream(Path("server.ext")) << names << "\nbasicConstraints=CA:FALSE\n"
                                          << "extendedKeyUsage=serverAuth\n";
        Run({QUORVANE_OPENSSL,
             "req",
             "-x509",
             "-newkey",
             "ec",
             "-pkeyopt",
             "ec_paramgen_curve:prime256v1",
             "-nodes",
             "-keyout",
             Path("ca.key"),
             "-out",
             Path("ca.pem"),
             "-days",
             "2",
             "-subj",
             "/CN=Quorvane Test CA",
             "-addext",
             "basicConstraints=critical,CA:TRUE",
             "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
        Run({QUORVANE_OPENSSL, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", Path("server.key"), "-out", Path("server.csr"), "-subj", "/CN=127.0.0.1"});
        // Needs ca.pem and ca.key from the first command and server.csr from the second;
        // -CAcreateserial writes a serial file beside them in the folder.
        Run({QUORVANE_OPENSSL, "x509", "-req", "-in", Path("server.csr"), "-CA", Path("ca.pem"), "-CAkey",
             Path("ca.key"), "-CAcreateserial", "-out", Path("server.pem"), "-days", "2", "-extfile",
             Path("server.ext")});
        Run({QUORVANE_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", Path("self.key"), "-out", Path("self.pem"), "-days", "2", "-subj",
             "/CN=127.0.0.1", "-addext", names});
    }
    // Any nonzero status throws, including the -1 given when the program cannot start or is
    // killed. The first Get then fails instead of returning paths to missing files.
    static void Run(std::vector<std::string> args) {
        if (RunProgram(std::move(args)) != 0)
            throw std::runtime_error("openssl could not make the test certificates.");
    }
    std::string Path(const char* name) const { return (m_folder.Path() / name).string(); }

    // The folder is created as a member before the constructor body runs, so every command can
    // already write into it.
    TestFolder m_folder{"qv-certificates-"};
};

} // namespace Quorvane::UpdateTests
