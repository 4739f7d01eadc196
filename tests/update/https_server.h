#pragma once
// A small HTTPS server on 127.0.0.1 (port 0) for the updater's tests. It makes its own key and
// self-signed certificate (for 127.0.0.1 and localhost) and writes the certificate to a PEM file
// the client can be told to trust. Each connection carries one GET; the reply is looked up by the
// request's path (query excluded). Requests are recorded for the test to look at.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pemola::update::testing {

struct Reply {
    enum class Behaviour {
        Normal,
        NeverAnswer, // accepts the request and sends nothing until the server stops
        CutShort,    // announces the whole body, sends half of it and closes
    };
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Behaviour behaviour = Behaviour::Normal;
};

struct RecordedRequest {
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers; // names in lower case
};

class HttpsServer {
public:
    HttpsServer();
    ~HttpsServer();
    HttpsServer(HttpsServer const&) = delete;
    HttpsServer& operator=(HttpsServer const&) = delete;

    std::uint16_t port() const { return m_port; }
    // "https://127.0.0.1:{port}{path}"
    std::string url(std::string const& path) const;
    std::filesystem::path const& certificate_file() const { return m_certificate_file; }

    // Unknown paths get 404.
    void on(std::string const& path, Reply reply);
    std::vector<RecordedRequest> requests() const;

private:
    void accept_loop();
    void serve(int fd);

    struct Tls;
    std::unique_ptr<Tls> m_tls;
    std::filesystem::path m_folder;
    std::filesystem::path m_certificate_file;
    int m_listener = -1;
    int m_stop_pipe[2] = { -1, -1 };
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

} // namespace pemola::update::testing
