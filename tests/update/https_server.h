#pragma once
// A small HTTPS server on 127.0.0.1 (port 0) for the updater's tests. It makes its own authority
// and a certificate from it for 127.0.0.1 and localhost, and writes the authority to a PEM file the
// client can be told to trust; the certificate can be made faulty in the ways real servers get
// them wrong, and the server can speak only old TLS versions or plain HTTP. Each connection carries
// one GET; the reply is looked up by the request's path (query excluded). Requests are recorded
// for the test to look at.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pemola::update::testing {

struct Reply {
    enum class Behaviour {
        Normal,
        NeverAnswer,     // accepts the request and sends nothing until the server stops
        CutShort,        // announces the whole body, sends half of it and closes
        Chunked,         // sends the body in chunks of a few bytes, without a Content-Length
        ChunkedCutShort, // the same, closing after half of the body without the last chunk
        Trickle,         // sends the body one byte every trickle_gap
        UntilClose,      // no Content-Length: the body ends where the connection does
    };
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Behaviour behaviour = Behaviour::Normal;
    // Announced instead of the body's own length; the body itself goes out whole.
    std::optional<std::string> content_length;
    std::chrono::milliseconds trickle_gap { 0 };
    // Informational answers sent ahead of this one ("103 Early Hints"), each with its own headers.
    std::vector<std::string> interim_statuses;
};

// What the server's certificate gets wrong, if anything.
enum class Certificate {
    Trusted,             // issued by the authority in certificate_file() for 127.0.0.1 and localhost
    Expired,             // ended yesterday
    NotYetValid,         // starts tomorrow
    OtherHost,           // names updates.example only
    SelfSigned,          // signed by its own key, not by the authority
    UnknownIssuer,       // issued by an authority the client is not told about
    ThroughIntermediate, // issued by an intermediate of the authority, which the server sends along
    MissingIntermediate, // the same, without the intermediate
};

enum class Transport {
    Tls,    // TLS 1.2 and later
    OldTls, // TLS 1.0 and 1.1 only
    Plain,  // HTTP without TLS
};

struct RecordedRequest {
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers; // names in lower case
};

class HttpsServer {
public:
    explicit HttpsServer(Certificate certificate = Certificate::Trusted, Transport transport = Transport::Tls);
    ~HttpsServer();
    HttpsServer(HttpsServer const&) = delete;
    HttpsServer& operator=(HttpsServer const&) = delete;

    std::uint16_t port() const { return m_port; }
    // "https://127.0.0.1:{port}{path}" ("http://" for plain HTTP)
    std::string url(std::string const& path) const;
    std::filesystem::path const& certificate_file() const { return m_certificate_file; }
    // The server's own key and certificate, for another server to stand in for this one.
    std::filesystem::path key_file() const { return m_folder / "server-key.pem"; }
    std::filesystem::path server_certificate_file() const { return m_folder / "server-certificate.pem"; }

    // Unknown paths get 404.
    void on(std::string const& path, Reply reply);
    std::vector<RecordedRequest> requests() const;

private:
    void accept_loop();
    void serve(int fd);

    struct Tls;
    std::unique_ptr<Tls> m_tls;
    Transport m_transport;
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
