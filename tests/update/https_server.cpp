#include "update/https_server.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace pemola::update::testing {
namespace {

void add_extension(X509* certificate, int nid, char const* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("cannot make a certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

struct HttpsServer::Tls {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    SSL_CTX* context = nullptr;

    ~Tls()
    {
        SSL_CTX_free(context);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

HttpsServer::HttpsServer() : m_tls(std::make_unique<Tls>())
{
    // A client that hangs up early must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    char folder_template[] = "/tmp/pemola-https-XXXXXX";
    if (!::mkdtemp(folder_template))
        throw std::runtime_error("cannot make the server's folder");
    m_folder = folder_template;
    m_certificate_file = m_folder / "certificate.pem";

    Tls& tls = *m_tls;
    tls.key = EVP_EC_gen("P-256");
    tls.certificate = X509_new();
    X509_set_version(tls.certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(tls.certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(tls.certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(tls.certificate), 7 * 24 * 3600);
    X509_set_pubkey(tls.certificate, tls.key);
    X509_NAME* name = X509_get_subject_name(tls.certificate);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(tls.certificate, name);
    add_extension(tls.certificate, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(tls.certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(tls.certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    X509_sign(tls.certificate, tls.key, EVP_sha256());
    if (FILE* file = std::fopen(m_certificate_file.c_str(), "w")) {
        PEM_write_X509(file, tls.certificate);
        std::fclose(file);
    }
    tls.context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(tls.context, tls.certificate);
    SSL_CTX_use_PrivateKey(tls.context, tls.key);

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_port = ntohs(address.sin_port);
    if (::pipe2(m_stop_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the stop pipe");
    m_acceptor = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer()
{
    m_stopping = true;
    (void)!::write(m_stop_pipe[1], "x", 1);
    m_acceptor.join();
    for (auto& connection : m_connections)
        connection.join();
    ::close(m_listener);
    ::close(m_stop_pipe[0]);
    ::close(m_stop_pipe[1]);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string HttpsServer::url(std::string const& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpsServer::on(std::string const& path, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_replies[path] = std::move(reply);
}

std::vector<RecordedRequest> HttpsServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void HttpsServer::accept_loop()
{
    for (;;) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_stop_pipe[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0 || m_stopping)
            return;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

// Waits for data on the connection or for the server to stop; false when it stops.
static bool wait_readable(int fd, int stop_fd)
{
    pollfd fds[2] = { { fd, POLLIN, 0 }, { stop_fd, POLLIN, 0 } };
    while (::poll(fds, 2, -1) < 0) { }
    return fds[1].revents == 0;
}

void HttpsServer::serve(int fd)
{
    SSL* ssl = SSL_new(m_tls->context);
    SSL_set_fd(ssl, fd);
    auto finish = [&] {
        SSL_free(ssl);
        ::close(fd);
    };
    if (!wait_readable(fd, m_stop_pipe[0]) || SSL_accept(ssl) <= 0)
        return finish();

    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (SSL_pending(ssl) == 0 && !wait_readable(fd, m_stop_pipe[0]))
            return finish();
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            return finish();
        head.append(buffer, static_cast<std::size_t>(n));
    }

    RecordedRequest request;
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    std::size_t first_space = request_line.find(' ');
    std::size_t second_space = request_line.find(' ', first_space + 1);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    for (std::size_t at = line_end + 2; at < head.size();) {
        std::size_t end = head.find("\r\n", at);
        std::string line = head.substr(at, end - at);
        at = end + 2;
        std::size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos)
            break;
        std::size_t value = line.find_first_not_of(' ', colon + 1);
        request.headers[lower(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
    }
    Reply reply { .status = 404, .body = "not here" };
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        std::string path = request.target.substr(0, request.target.find('?'));
        if (auto found = m_replies.find(path); found != m_replies.end())
            reply = found->second;
    }

    if (reply.behaviour == Reply::Behaviour::NeverAnswer) {
        while (wait_readable(fd, m_stop_pipe[0])) {
            if (SSL_read(ssl, buffer, sizeof buffer) <= 0)
                break;
        }
        return finish();
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
    for (auto const& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (reply.status != 204 && reply.status != 304)
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.behaviour == Reply::Behaviour::CutShort ? reply.body.substr(0, reply.body.size() / 2) : reply.body;
    for (std::size_t sent = 0; sent < out.size();) {
        int n = SSL_write(ssl, out.data() + sent, static_cast<int>(std::min<std::size_t>(out.size() - sent, 1 << 20)));
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    if (reply.behaviour == Reply::Behaviour::Normal)
        SSL_shutdown(ssl);
    finish();
}

} // namespace pemola::update::testing
