#pragma once

#include "tests/support/StartedProgram.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

// A web server on 127.0.0.1 that speaks only HTTPS: python3's http.server
// wrapped in TLS, serving the files of a folder of the test, with a
// certificate for 127.0.0.1 that the test makes with openssl. A request
// for a path beginning with "/silent" is never answered. The server stops
// with the object. A missing python3 or openssl fails the test.
class LoopbackHttpsServer {
public:
    LoopbackHttpsServer()
    {
        std::string key = (_keys / "key.pem").string();
        std::string certificate = (_keys / "certificate.pem").string();
        std::string output;
        int made = runTool({ "/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                               certificate, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                               "subjectAltName=IP:127.0.0.1" },
            &output);
        EXPECT_EQ(made, 0) << "/usr/bin/openssl (scripts/install-deps installs it) made no certificate: " << output;
        std::ifstream in(certificate);
        _certificate.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        static const char* const kServer = R"(
import functools, http.server, ssl, sys, time
folder, certificate, key = sys.argv[1:4]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith('/silent'):
            time.sleep(3600)
            return
        super().do_GET()
    def log_message(self, *arguments):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=folder))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print('listening on', server.server_address[1], flush=True)
server.serve_forever()
)";
        _server = std::make_unique<StartedProgram>(
            std::vector<std::string> { "/usr/bin/python3", "-c", kServer, _files.path().string(), certificate, key },
            std::vector<std::string> {});
        std::string line = _server->readLineContaining("listening on", 20000);
        EXPECT_FALSE(line.empty()) << "python3 started no server: " << _server->getOutput();
        if (!line.empty())
            _port = std::stoi(line.substr(line.rfind(' ') + 1));
    }

    // The folder whose files are served.
    const TemporaryFolder& files() const { return _files; }
    // "https://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(_port) + path;
    }
    // The server's certificate (PEM), for the client to trust.
    const std::string& certificate() const { return _certificate; }
    bool isListening() const { return _port > 0; }

private:
    TemporaryFolder _keys;
    TemporaryFolder _files;
    std::string _certificate;
    std::unique_ptr<StartedProgram> _server;
    int _port = 0;
};
