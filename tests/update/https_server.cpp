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
#include <string_view>

namespace pemola::update::testing {
namespace {

// Header names are stored lower-cased, so lookups in the recorded headers don't depend on the
// client's spelling. The cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Owns the OpenSSL objects for the server's lifetime; the OpenSSL free functions accept null, so
// members never set are released harmlessly.
struct HttpsServer::Tls {
    EVP_PKEY* authority_key = nullptr;
    X509* authority = nullptr;
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    SSL_CTX* context = nullptr;

    ~Tls()
    {
        SSL_CTX_free(context);
        X509_free(certificate);
        EVP_PKEY_free(key);
        X509_free(authority);
        EVP_PKEY_free(authority_key);
    }
};

namespace {

constexpr long hour_s = 3600;
constexpr long day_s = 24 * hour_s;

// Offsets in seconds from the moment of signing, as X509_gmtime_adj takes them; for example { -30
// days, -1 day } gives a certificate that expired yesterday.
struct Validity {
    long not_before_s; // from now
    long not_after_s;
};

// A certificate for `key` named `common_name`, signed by `issuer_key` as `issuer` (itself when
// issuer is null). An authority gets CA:TRUE; a server certificate gets `alt_names`.
X509* make_certificate(EVP_PKEY* key, char const* common_name, X509* issuer, EVP_PKEY* issuer_key, Validity validity,
    char const* alt_names)
{
    // Counts up across every certificate made in the process, so the authority, intermediates and
    // server certificates carry distinct serial numbers.
    static long serial = 1;
    X509* certificate = X509_new();
    // Version value 2 encodes an X.509 v3 certificate, the version that allows the extensions
    // added below.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate), validity.not_before_s);
    X509_gmtime_adj(X509_getm_notAfter(certificate), validity.not_after_s);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>(common_name), -1, -1, 0);
    // With no issuer, the certificate is self-issued: its issuer name is its own subject.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : certificate;
    X509V3_CTX context;
    // The context tells the extension builder which certificates are issuer and subject, which
    // values such as the "hash" subject key identifier are computed from.
    X509V3_set_ctx(&context, signer, certificate, nullptr, nullptr, 0);
    auto add = [&](int nid, char const* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (!extension)
            throw std::runtime_error("cannot make a certificate extension");
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    };
    // alt_names also picks the kind of certificate. A server certificate is an end entity limited
    // to serverAuth and bound to the listed names, while null makes an authority that may sign
    // others through keyCertSign.
    if (alt_names) {
        add(NID_basic_constraints, "critical,CA:FALSE");
        add(NID_key_usage, "critical,digitalSignature");
        add(NID_ext_key_usage, "serverAuth");
        add(NID_subject_alt_name, alt_names);
    } else {
        add(NID_basic_constraints, "critical,CA:TRUE");
        add(NID_key_usage, "critical,digitalSignature,keyCertSign");
    }
    add(NID_subject_key_identifier, "hash");
    // The signing key follows the issuer name chosen above: the issuer's key when there is one,
    // else the certificate's own.
    X509_sign(certificate, issuer_key ? issuer_key : key, EVP_sha256());
    return certificate;
}

} // namespace

HttpsServer::HttpsServer(Certificate certificate, Transport transport)
    : m_tls(std::make_unique<Tls>()), m_transport(transport)
{
    // A client that hangs up early must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    char folder_template[] = "/tmp/pemola-https-XXXXXX";
    if (!::mkdtemp(folder_template))
        throw std::runtime_error("cannot make the server's folder");
    m_folder = folder_template;
    m_certificate_file = m_folder / "certificate.pem";

    Tls& tls = *m_tls;
    // The validity starts an hour back, so a client whose clock runs slightly behind still accepts
    // the certificate.
    Validity const current { -hour_s, 7 * day_s };
    tls.authority_key = EVP_EC_gen("P-256");
    tls.authority = make_certificate(tls.authority_key, "Pemola test authority", nullptr, nullptr, current, nullptr);
    // Only the authority goes into certificate.pem, so a client trusting that file accepts exactly
    // the chains this authority signed.
    if (FILE* file = std::fopen(m_certificate_file.c_str(), "w")) {
        PEM_write_X509(file, tls.authority);
        std::fclose(file);
    }
    // The names cover both the loopback address and localhost, so hostname checks pass however the
    // client connects; url() always uses the address.
    char const* here = "IP:127.0.0.1,DNS:localhost";
    tls.key = EVP_EC_gen("P-256");
    X509* intermediate = nullptr;
    switch (certificate) {
    case Certificate::Trusted:
        tls.certificate = make_certificate(tls.key, "localhost", tls.authority, tls.authority_key, current, here);
        break;
    case Certificate::Expired:
        tls.certificate =
            make_certificate(tls.key, "localhost", tls.authority, tls.authority_key, { -30 * day_s, -day_s }, here);
        break;
    case Certificate::NotYetValid:
        tls.certificate =
            make_certificate(tls.key, "localhost", tls.authority, tls.authority_key, { day_s, 30 * day_s }, here);
        break;
    case Certificate::OtherHost:
        tls.certificate = make_certificate(
            tls.key, "updates.example", tls.authority, tls.authority_key, current, "DNS:updates.example");
        break;
    case Certificate::SelfSigned:
        tls.certificate = make_certificate(tls.key, "localhost", nullptr, nullptr, current, here);
        break;
    // Signed by an authority that is never written out, so no client trust file can complete the
    // chain; the stranger is freed once its signature is made.
    case Certificate::UnknownIssuer: {
        EVP_PKEY* stranger_key = EVP_EC_gen("P-256");
        X509* stranger = make_certificate(stranger_key, "Another authority", nullptr, nullptr, current, nullptr);
        tls.certificate = make_certificate(tls.key, "localhost", stranger, stranger_key, current, here);
        X509_free(stranger);
        EVP_PKEY_free(stranger_key);
        break;
    }
    // Both cases build the same authority-to-intermediate-to-server chain; they differ only in
    // whether the handshake sends the intermediate.
    case Certificate::ThroughIntermediate:
    case Certificate::MissingIntermediate: {
        EVP_PKEY* intermediate_key = EVP_EC_gen("P-256");
        intermediate = make_certificate(
            intermediate_key, "Pemola test intermediate", tls.authority, tls.authority_key, current, nullptr);
        tls.certificate = make_certificate(tls.key, "localhost", intermediate, intermediate_key, current, here);
        EVP_PKEY_free(intermediate_key);
        break;
    }
    }
    // The server key (unencrypted, no cipher given) and the leaf certificate are written out so
    // they can be handed to other processes.
    if (FILE* file = std::fopen(key_file().c_str(), "w")) {
        PEM_write_PrivateKey(file, tls.key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
    }
    if (FILE* file = std::fopen(server_certificate_file().c_str(), "w")) {
        PEM_write_X509(file, tls.certificate);
        std::fclose(file);
    }
    tls.context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(tls.context, tls.certificate);
    SSL_CTX_use_PrivateKey(tls.context, tls.key);
    // Without the intermediate in the handshake, a client trusting only the authority cannot link
    // the leaf to it. X509_free accepts null, so cases without an intermediate pass through here
    // too.
    if (certificate == Certificate::ThroughIntermediate)
        SSL_CTX_add_extra_chain_cert(tls.context, intermediate); // the context owns it from here
    else
        X509_free(intermediate);
    if (transport == Transport::OldTls) {
        // Old versions need the old ciphers and signatures, which OpenSSL offers only at level 0.
        SSL_CTX_set_security_level(tls.context, 0);
        SSL_CTX_set_cipher_list(tls.context, "DEFAULT:@SECLEVEL=0");
        // Capping at TLS 1.1 makes any client that requires 1.2 or newer fail the handshake.
        SSL_CTX_set_min_proto_version(tls.context, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(tls.context, TLS1_1_VERSION);
    }

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel for a free one, which getsockname then reads back into
    // m_port for url().
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_port = ntohs(address.sin_port);
    // Nothing ever reads the stop pipe, so the destructor's single byte leaves it readable for the
    // acceptor and every connection at once.
    if (::pipe2(m_stop_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the stop pipe");
    // The thread starts last because accept_loop uses the listener and the stop pipe straight
    // away.
    m_acceptor = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer()
{
    // m_stopping is set before the byte, so the acceptor returns even when it wakes for a
    // connection and the stop together.
    m_stopping = true;
    (void)!::write(m_stop_pipe[1], "x", 1);
    // The acceptor is joined first, so no connection thread can be added while m_connections is
    // walked without the lock.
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
    return (m_transport == Transport::Plain ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(m_port) +
        path;
}

// A test may swap a reply while connections are served; a request already past its lookup keeps
// the copy it took.
void HttpsServer::on(std::string const& path, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_replies[path] = std::move(reply);
}

std::vector<RecordedRequest> HttpsServer::requests() const
{
    // Returns a copy, so the caller reads it while serving threads keep appending.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void HttpsServer::accept_loop()
{
    for (;;) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_stop_pipe[0], POLLIN, 0 } };
        // A failed poll, for instance one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The stop is checked before accepting, so a connection pending at shutdown is never
        // served.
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
    // A failed poll is retried. The result is false whenever the stop pipe is readable, even if
    // data arrived at the same moment.
    pollfd fds[2] = { { fd, POLLIN, 0 }, { stop_fd, POLLIN, 0 } };
    while (::poll(fds, 2, -1) < 0) { }
    return fds[1].revents == 0;
}

void HttpsServer::serve(int fd)
{
    bool plain = m_transport == Transport::Plain;
    // With Plain transport ssl stays null and every helper below falls back to the bare socket;
    // SSL_free accepts null, so finish serves both.
    SSL* ssl = plain ? nullptr : SSL_new(m_tls->context);
    if (ssl)
        SSL_set_fd(ssl, fd);
    auto finish = [&] {
        SSL_free(ssl);
        ::close(fd);
    };
    auto read_some = [&](char* buffer, int size) {
        return ssl ? SSL_read(ssl, buffer, size) : ::read(fd, buffer, size);
    };
    // Bytes already decrypted inside OpenSSL don't show on the socket, so polling would block on
    // them; pending() lets the read loop skip the wait.
    auto pending = [&] { return ssl && SSL_pending(ssl) > 0; };
    auto write_all = [&](std::string_view out) {
        for (std::size_t sent = 0; sent < out.size();) {
            // Each write is capped at 1 MiB (1 << 20), so the length always fits the int that
            // SSL_write takes.
            int piece = static_cast<int>(std::min<std::size_t>(out.size() - sent, 1 << 20));
            auto n = ssl ? SSL_write(ssl, out.data() + sent, piece) : ::write(fd, out.data() + sent, piece);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    };
    // The handshake starts only once the client has sent something, so a stop during that wait is
    // noticed instead of blocking in SSL_accept.
    if (!wait_readable(fd, m_stop_pipe[0]) || (ssl && SSL_accept(ssl) <= 0))
        return finish();

    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head. Body bytes that arrive with it stay unparsed,
    // and no further body is read.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (!pending() && !wait_readable(fd, m_stop_pipe[0]))
            return finish();
        auto n = read_some(buffer, sizeof buffer);
        if (n <= 0)
            return finish();
        head.append(buffer, static_cast<std::size_t>(n));
    }

    RecordedRequest request;
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    std::size_t first_space = request_line.find(' ');
    std::size_t second_space = request_line.find(' ', first_space + 1);
    // The target is the text between the first two spaces: "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    // Parsing stops at the first empty or colon-less line. Values lose only leading spaces, so
    // "Range:  bytes=0-" is stored as "bytes=0-".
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
        // The query is dropped only for matching: "/a?b=1" gets the reply registered for "/a",
        // while the recorded target keeps the query.
        std::string path = request.target.substr(0, request.target.find('?'));
        if (auto found = m_replies.find(path); found != m_replies.end())
            reply = found->second;
    }

    using enum Reply::Behaviour;
    // Reads and discards whatever the client sends until it hangs up or the server stops, so the
    // client waits for a response that never comes.
    if (reply.behaviour == NeverAnswer) {
        while (wait_readable(fd, m_stop_pipe[0])) {
            if (read_some(buffer, sizeof buffer) <= 0)
                break;
        }
        return finish();
    }
    bool chunked = reply.behaviour == Chunked || reply.behaviour == ChunkedCutShort;
    std::string out;
    // Each interim status goes out as a separate header-only response ahead of the final one.
    for (auto const& interim : reply.interim_statuses)
        out += "HTTP/1.1 " + interim + "\r\nLink: </assets/style.css>; rel=preload\r\n\r\n";
    out += "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
    for (auto const& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // Framing is chosen in order. Chunked wins, then an explicit content_length text, which need
    // not match the body. Otherwise the real size is sent, except for 204, 304 and UntilClose,
    // where the body ends when the connection closes.
    if (chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else if (reply.content_length)
        out += "Content-Length: " + *reply.content_length + "\r\n";
    else if (reply.status != 204 && reply.status != 304 && reply.behaviour != UntilClose)
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    std::string_view body = reply.body;
    // The cut-short variants send only the first half, for example 10 of 20 bytes, while a
    // computed Content-Length still announces the full size.
    if (reply.behaviour == CutShort || reply.behaviour == ChunkedCutShort)
        body = body.substr(0, body.size() / 2);
    if (chunked) {
        // Seven-byte chunks make even short bodies span several chunks: a 20-byte body goes out as
        // chunks of 7, 7 and 6, with sizes in hex.
        constexpr std::size_t chunk_bytes = 7;
        for (std::size_t at = 0; at < body.size(); at += chunk_bytes) {
            std::string_view chunk = body.substr(at, chunk_bytes);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            out += size;
            out += chunk;
            out += "\r\n";
        }
        // Only Chunked sends the zero-size last chunk; ChunkedCutShort stops mid-body without one.
        if (reply.behaviour == Chunked)
            out += "0\r\n\r\n";
        write_all(out);
    } else if (reply.behaviour == Trickle) {
        bool sent = write_all(out);
        for (std::size_t at = 0; sent && at < body.size(); ++at) {
            pollfd stop { m_stop_pipe[0], POLLIN, 0 };
            if (::poll(&stop, 1, static_cast<int>(reply.trickle_gap.count())) != 0)
                break;
            sent = write_all(body.substr(at, 1));
        }
    } else {
        write_all(out.append(body));
    }
    // The cut-short replies skip close_notify, so the client sees the connection drop without an
    // orderly TLS shutdown.
    if (ssl && reply.behaviour != CutShort && reply.behaviour != ChunkedCutShort)
        SSL_shutdown(ssl);
    finish();
}

} // namespace pemola::update::testing
