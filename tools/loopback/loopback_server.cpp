#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef VIEWER_LOOPBACK_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

// The one place of the project that assumes POSIX sockets.

namespace viewer::loopback {

namespace {

// A request head larger than this is taken as garbage and the connection is dropped.
constexpr std::size_t kMaxHeadBytes = 1024 * 1024;
// How long a normal close waits for the peer's end of stream before it closes anyway.
constexpr int kLingerOnCloseMs = 1000;

// Only A-Z are folded; every other byte, non-ASCII included, comes back unchanged, so matching
// never depends on the locale.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// Compares the needle at every start position, e.g. "gzip, Chunked" matches "chunked" at offset 6.
bool ContainsIgnoreCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size())
        return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (EqualsIgnoreCase(text.substr(i, needle.size()), needle))
            return true;
    }
    return false;
}

// Strips spaces and tabs from both ends, and a trailing CR as well.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Only the listed statuses get their standard phrase; any other number, e.g. 299 from
// --feedback-status, goes out with the word "Status".
std::string_view ReasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// E.g. 404 gives "HTTP/1.1 404 Not Found\r\n".
std::string StatusLine(int status) {
    std::string line = "HTTP/1.1 " + std::to_string(status) + " ";
    line += ReasonPhrase(status);
    line += "\r\n";
    return line;
}

// How far the parse of one request got.
enum class Parse { NeedMore, Complete, Invalid };

// Parses one request from the front of `data`; on Complete, `used` is the count of bytes it
// took and `request` is filled in.
Parse ParseRequest(std::string_view data, Request &request, std::size_t &used) {
    // Nothing is parsed until the blank line that ends the head has arrived; past kMaxHeadBytes
    // without one the request is Invalid, so the buffer stops growing.
    const std::size_t headEnd = data.find("\r\n\r\n");
    if (headEnd == std::string_view::npos)
        return data.size() > kMaxHeadBytes ? Parse::Invalid : Parse::NeedMore;
    // headSize counts the four bytes of the blank line, so position starts on the body's first
    // byte.
    const std::size_t headSize = headEnd + 4;

    Request parsed;
    parsed.head = std::string(data.substr(0, headSize));
    // The method runs up to the first blank and the target up to the second, or to the line's end
    // when no version follows: "GET /a HTTP/1.1" gives "GET" and "/a". A line without a blank is
    // Invalid.
    const std::string_view requestLine = data.substr(0, data.find("\r\n"));
    const std::size_t firstBlank = requestLine.find(' ');
    if (firstBlank == std::string_view::npos)
        return Parse::Invalid;
    const std::size_t secondBlank = requestLine.find(' ', firstBlank + 1);
    parsed.method = std::string(requestLine.substr(0, firstBlank));
    parsed.target = std::string(requestLine.substr(
        firstBlank + 1, secondBlank == std::string_view::npos ? std::string_view::npos
                                                              : secondBlank - firstBlank - 1));

    // A chunked Transfer-Encoding takes precedence; Content-Length is then not read at all.
    const bool chunked = ContainsIgnoreCase(parsed.header("Transfer-Encoding"), "chunked");
    std::size_t position = headSize;
    if (chunked) {
        // Chunk-size line (extensions ignored), data, CRLF; a zero size ends the body, then
        // trailer lines up to an empty line.
        for (;;) {
            const std::size_t lineEnd = data.find("\r\n", position);
            if (lineEnd == std::string_view::npos)
                return Parse::NeedMore;
            // Hex digits are read until the first other byte, so "1a;x=y" gives 26 and the
            // extension after ';' is skipped.
            const std::string_view sizeText = data.substr(position, lineEnd - position);
            std::size_t size = 0;
            std::size_t digits = 0;
            for (char c : sizeText) {
                int value = -1;
                if (c >= '0' && c <= '9')
                    value = c - '0';
                else if (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f')
                    value = LowerAscii(c) - 'a' + 10;
                if (value < 0)
                    break;
                // Checked before each shift, which keeps size from overflowing on a long run of
                // digits.
                if (size > (kMaxHeadBytes * 1024))
                    return Parse::Invalid;
                size = size * 16 + static_cast<std::size_t>(value);
                ++digits;
            }
            // A size line that does not begin with a hex digit makes the request Invalid.
            if (digits == 0)
                return Parse::Invalid;
            position = lineEnd + 2;
            // After the zero chunk, trailer lines are skipped one at a time up to the empty line;
            // they are not kept.
            if (size == 0) {
                for (;;) {
                    const std::size_t trailerEnd = data.find("\r\n", position);
                    if (trailerEnd == std::string_view::npos)
                        return Parse::NeedMore;
                    const bool empty = trailerEnd == position;
                    position = trailerEnd + 2;
                    if (empty)
                        break;
                }
                break;
            }
            // A chunk is taken only once its data and the two bytes after it have arrived; those
            // two bytes are stepped over as its CRLF.
            if (data.size() < position + size + 2)
                return Parse::NeedMore;
            parsed.body.append(data.substr(position, size));
            position += size + 2;
        }
    } else {
        // With neither header the length is 0, so a GET has an empty body. Any non-digit, such as
        // a sign or a comma list, is Invalid, and the bound of 1 GiB (kMaxHeadBytes * 1024) keeps
        // the sum from overflowing.
        const std::string lengthText = std::string(Trim(parsed.header("Content-Length")));
        std::size_t length = 0;
        for (char c : lengthText) {
            if (c < '0' || c > '9')
                return Parse::Invalid;
            length = length * 10 + static_cast<std::size_t>(c - '0');
            if (length > kMaxHeadBytes * 1024)
                return Parse::Invalid;
        }
        if (data.size() < headSize + length)
            return Parse::NeedMore;
        // Bytes after headSize + length stay in the caller's buffer for the next request on the
        // connection.
        parsed.body = std::string(data.substr(headSize, length));
        position = headSize + length;
    }
    // raw is the request exactly as received, chunk framing included; used tells the caller how
    // much to erase.
    parsed.raw = std::string(data.substr(0, position));
    // The caller's Request is written only on Complete; on NeedMore or Invalid it keeps what it
    // held.
    request = std::move(parsed);
    used = position;
    return Parse::Complete;
}

}  // namespace

// Skips the request line and scans header lines in order, returning the trimmed value of the first
// one whose name matches case-insensitively. A repeated header yields only its first value, and an
// absent one yields an empty string, the same as an empty value. The head's closing blank line has
// no colon and ends the scan.
std::string Request::header(std::string_view name) const {
    std::string_view rest = head;
    const std::size_t firstLineEnd = rest.find("\r\n");
    if (firstLineEnd == std::string_view::npos)
        return {};
    rest.remove_prefix(firstLineEnd + 2);
    while (!rest.empty()) {
        const std::size_t lineEnd = rest.find("\r\n");
        const std::string_view line = rest.substr(0, lineEnd);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && EqualsIgnoreCase(line.substr(0, colon), name))
            return std::string(Trim(line.substr(colon + 1)));
        if (lineEnd == std::string_view::npos)
            break;
        rest.remove_prefix(lineEnd + 2);
    }
    return {};
}

// Actions are appended in call order and each builder returns *this, so calls chain, e.g.
// Reply().send(a).pause(50ms).send(b).
Reply &Reply::send(std::string bytes) {
    Action action;
    action.kind = Action::Kind::Send;
    action.bytes = std::move(bytes);
    actions.push_back(std::move(action));
    return *this;
}

// Serve sends from the shared buffer whenever it is set, so many replies can hold one large body
// without each keeping its own string.
Reply &Reply::send(std::shared_ptr<const std::string> bytes) {
    Action action;
    action.kind = Action::Kind::Send;
    action.shared = std::move(bytes);
    actions.push_back(std::move(action));
    return *this;
}

Reply &Reply::pause(std::chrono::milliseconds duration) {
    Action action;
    action.kind = Action::Kind::Pause;
    action.duration = duration;
    actions.push_back(std::move(action));
    return *this;
}

// Makes Serve end the connection with SO_LINGER zero instead of an orderly close.
Reply &Reply::reset() {
    Action action;
    action.kind = Action::Kind::Reset;
    actions.push_back(std::move(action));
    return *this;
}

// Holds the connection open without sending anything until the server stops.
Reply &Reply::hang() {
    Action action;
    action.kind = Action::Kind::Hang;
    actions.push_back(std::move(action));
    return *this;
}

// Ends the connection after the earlier actions even when the request asked to keep it alive.
Reply &Reply::close() {
    Action action;
    action.kind = Action::Kind::Close;
    actions.push_back(std::move(action));
    return *this;
}

// Content-Length is always set, so the client knows where the body ends and the connection can
// serve another request. extraHeaders must be whole lines, each ending in CRLF, because they go in
// just before the blank line.
Reply Reply::Http(int status, std::string body, std::string extraHeaders) {
    std::string head = StatusLine(status);
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += extraHeaders;
    head += "\r\n";
    Reply reply;
    if (body.empty()) {
        reply.send(std::move(head));
    } else {
        // Head and body go out as one send so small answers arrive in one segment.
        head += body;
        reply.send(std::move(head));
    }
    return reply;
}

// A chunkSize of 0 sends the whole body as one chunk; the max with 1 keeps the step above zero.
// E.g. a 10-byte body with chunkSize 4 gives chunks of 4, 4 and 2, each its own Send action, then
// the zero chunk.
Reply Reply::Chunked(int status, std::string body, std::size_t chunkSize,
                     std::string extraHeaders) {
    std::string head = StatusLine(status);
    head += "Transfer-Encoding: chunked\r\n";
    head += extraHeaders;
    head += "\r\n";
    Reply reply;
    reply.send(std::move(head));
    if (chunkSize == 0)
        chunkSize = std::max<std::size_t>(body.size(), 1);
    char sizeText[32];
    for (std::size_t offset = 0; offset < body.size(); offset += chunkSize) {
        const std::size_t size = std::min(chunkSize, body.size() - offset);
        // %zx writes the size in lowercase hex, as chunk framing requires.
        std::snprintf(sizeText, sizeof sizeText, "%zx\r\n", size);
        std::string chunk = sizeText;
        chunk.append(body, offset, size);
        chunk += "\r\n";
        reply.send(std::move(chunk));
    }
    reply.send("0\r\n\r\n");
    return reply;
}

// One connection's byte stream: the socket itself, or TLS on it.
class Channel {
public:
    // Not copyable because the TLS build owns the SSL object and frees it in the destructor; a
    // copy would free it twice.
    Channel() = default;
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;
#ifdef VIEWER_LOOPBACK_TLS
    ~Channel() {
        if (m_ssl)
            SSL_free(m_ssl);
    }
    SSL *m_ssl = nullptr;
#endif
    bool secure() const {
#ifdef VIEWER_LOOPBACK_TLS
        return m_ssl != nullptr;
#else
        return false;
#endif
    }
};

struct LoopbackServer::State {
    // fd becomes -1 once Serve has closed it, and done is set under the mutex so ReapFinished and
    // stop know the thread can be joined.
    struct Connection {
        int fd = -1;
        std::thread thread;
        bool done = false;
    };

    Handler handler;
#ifdef VIEWER_LOOPBACK_TLS
    SSL_CTX *tls = nullptr;
#endif
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Every complete request from every connection, in the order they were parsed; it grows until
    // clearRequests.
    std::vector<Request> record;
    // A list, so the Connection pointer each thread holds stays valid while others are added or
    // spliced out.
    std::list<Connection> connections;
    // Guarded by mutex; running is only read and written by start and stop on the owner's thread.
    bool stopping = false;
    bool running = false;
    int listenFd = -1;
    int wakeRead = -1;  // readable once the server stops; every wait polls it
    int wakeWrite = -1;
    std::uint16_t port = 0;
    std::thread acceptor;

    void AcceptLoop();
    void Serve(Connection *connection);
    bool Stopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }
    // Waits until fd is ready for `events` or the server stops; false on stop or error.
    bool WaitFor(int fd, short events, int timeoutMs) const;
    bool SendAll(int fd, std::string_view bytes) const;
    bool SendAll(int fd, Channel &channel, std::string_view bytes) const;
    // Waits for and reads what arrives: the count, 0 at the end of the stream, -1 on failure or
    // stop.
    ssize_t Receive(int fd, Channel &channel, char *buffer, std::size_t size) const;
    // Starts TLS when the connection's first byte opens a handshake; false when it fails.
    bool Handshake(int fd, Channel &channel) const;
    void EndTls(Channel &channel) const;
    // Sleeps for `duration` unless the server stops first; false on stop.
    bool Sleep(std::chrono::milliseconds duration) const;
    void WaitForStop() const {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return stopping; });
    }
    void ReapFinished();
};

// Polls fd together with the wake pipe. A timeout, a poll error or the pipe becoming readable
// gives false; POLLHUP and POLLERR give true, so the caller's next send or recv meets the error or
// the end of stream itself.
bool LoopbackServer::State::WaitFor(int fd, short events, int timeoutMs) const {
    pollfd fds[2] = {{fd, events, 0}, {wakeRead, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (fds[1].revents != 0)
            return false;
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// The socket is blocking, so each send uses MSG_DONTWAIT after the wait, and MSG_NOSIGNAL keeps a
// closed peer from raising SIGPIPE. The wait has no timeout, so only stop or an error ends a stall
// on a slow reader; partial sends loop until all bytes are out.
bool LoopbackServer::State::SendAll(int fd, std::string_view bytes) const {
    while (!bytes.empty()) {
        if (!WaitFor(fd, POLLOUT, -1))
            return false;
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// SSL_write takes an int, so each call is capped at 1 MiB; a WANT_READ means TLS needs input
// before it can write, so the next wait is for POLLIN.
bool LoopbackServer::State::SendAll(int fd, Channel &channel, std::string_view bytes) const {
#ifdef VIEWER_LOOPBACK_TLS
    if (channel.m_ssl) {
        short waitFor = POLLOUT;
        while (!bytes.empty()) {
            if (!WaitFor(fd, waitFor, -1))
                return false;
            const int sent =
                SSL_write(channel.m_ssl, bytes.data(),
                          static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                waitFor = POLLOUT;
                continue;
            }
            const int error = SSL_get_error(channel.m_ssl, sent);
            if (error == SSL_ERROR_WANT_WRITE)
                waitFor = POLLOUT;
            else if (error == SSL_ERROR_WANT_READ)
                waitFor = POLLIN;
            else
                return false;
        }
        return true;
    }
#endif
    static_cast<void>(channel);
    return SendAll(fd, bytes);
}

// Mirrors the TLS write loop; a clean TLS close-notify maps to 0, like a plain end of stream.
ssize_t LoopbackServer::State::Receive(int fd, Channel &channel, char *buffer,
                                       std::size_t size) const {
#ifdef VIEWER_LOOPBACK_TLS
    if (channel.m_ssl) {
        short waitFor = POLLIN;
        for (;;) {
            // Bytes that TLS has already taken off the socket do not make it readable.
            if (!SSL_has_pending(channel.m_ssl) && !WaitFor(fd, waitFor, -1))
                return -1;
            const int got = SSL_read(channel.m_ssl, buffer,
                                     static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
            if (got > 0)
                return got;
            const int error = SSL_get_error(channel.m_ssl, got);
            if (error == SSL_ERROR_WANT_READ)
                waitFor = POLLIN;
            else if (error == SSL_ERROR_WANT_WRITE)
                waitFor = POLLOUT;
            else
                return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
    }
#endif
    static_cast<void>(channel);
    // The plain path returns recv's own result: 0 at end of stream, negative on error.
    for (;;) {
        if (!WaitFor(fd, POLLIN, -1))
            return -1;
        const ssize_t got = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return got;
    }
}

// Peeks at the first byte without consuming it, so a plain request is still read whole by Receive.
// Without a context every connection stays plain.
bool LoopbackServer::State::Handshake(int fd, Channel &channel) const {
#ifdef VIEWER_LOOPBACK_TLS
    if (!tls)
        return true;
    unsigned char first = 0;
    for (;;) {
        if (!WaitFor(fd, POLLIN, -1))
            return false;
        const ssize_t got = ::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            return false;
        break;
    }
    // A TLS record of type handshake; anything else is plain HTTP.
    if (first != 0x16)
        return true;
    channel.m_ssl = SSL_new(tls);
    if (!channel.m_ssl || SSL_set_fd(channel.m_ssl, fd) != 1)
        return false;
    // Partial writes let SendAll step through its buffer a piece at a time; the moving-buffer mode
    // lets a retried write pass a buffer at a different address.
    SSL_set_mode(channel.m_ssl,
                 SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    short waitFor = POLLIN;
    for (;;) {
        if (!WaitFor(fd, waitFor, -1))
            return false;
        const int done = SSL_accept(channel.m_ssl);
        if (done == 1)
            return true;
        const int error = SSL_get_error(channel.m_ssl, done);
        if (error == SSL_ERROR_WANT_READ)
            waitFor = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            waitFor = POLLOUT;
        else
            return false;
    }
#else
    static_cast<void>(fd);
    static_cast<void>(channel);
    return true;
#endif
}

void LoopbackServer::State::EndTls(Channel &channel) const {
#ifdef VIEWER_LOOPBACK_TLS
    // Says goodbye once, without waiting for the peer's.
    if (channel.m_ssl)
        SSL_shutdown(channel.m_ssl);
#else
    static_cast<void>(channel);
#endif
}

// True once the whole duration has passed, false as soon as stopping is set; a zero duration
// returns at once.
bool LoopbackServer::State::Sleep(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex);
    return !changed.wait_for(lock, duration, [this] { return stopping; });
}

// Moves finished connections out under the lock and joins them after it is released, so other
// threads waiting on the mutex are not held while these exit.
void LoopbackServer::State::ReapFinished() {
    std::list<Connection> finished;
    {
        std::lock_guard lock(mutex);
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->done) {
                auto next = std::next(it);
                finished.splice(finished.end(), connections, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (Connection &connection : finished)
        connection.thread.join();
}

// Ended connection threads are reaped only when a new connection arrives, so an idle server keeps
// them until the next accept or stop.
void LoopbackServer::State::AcceptLoop() {
    for (;;) {
        if (!WaitFor(listenFd, POLLIN, -1))
            return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)
                continue;
            return;
        }
        ReapFinished();
        // stopping is checked under the same lock stop uses to shut connections down, so a
        // connection accepted during stop is closed here rather than missed by stop's loop.
        std::lock_guard lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        connections.emplace_back();
        Connection *connection = &connections.back();
        connection->fd = fd;
        // The thread keeps a pointer into the list; splice never relocates elements, so it stays
        // valid until stop clears the list after joining.
        connection->thread = std::thread([this, connection] { Serve(connection); });
    }
}

void LoopbackServer::State::Serve(Connection *connection) {
    // TLS writes with write(), which raises SIGPIPE on a connection the peer has closed; blocked
    // here, the signal only stays pending on this thread, which ends with the connection.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    // pending holds received bytes not yet parsed, including the start of any pipelined next
    // request.
    const int fd = connection->fd;
    Channel channel;
    std::string pending;
    bool open = Handshake(fd, channel);
    bool resetOnClose = false;
    // 64 KiB on the thread's stack, reused for reads and for the closing drain.
    char chunk[64 * 1024];

    while (open) {
        Request request;
        std::size_t used = 0;
        bool continueSent = false;
        // Parses what is already pending first, so a pipelined request already buffered is
        // answered without another read.
        Parse parse = ParseRequest(pending, request, used);
        while (parse == Parse::NeedMore) {
            // A client that waits for an interim answer before sending its body gets one.
            const std::size_t headEnd = pending.find("\r\n\r\n");
            // Sent at most once per request and only when the buffer holds exactly a head with
            // nothing after it, i.e. the client is waiting before its body.
            if (!continueSent && headEnd != std::string::npos && headEnd + 4 == pending.size()) {
                Request head;
                head.head = pending;
                if (ContainsIgnoreCase(head.header("Expect"), "100-continue")) {
                    continueSent = true;
                    if (!SendAll(fd, channel, "HTTP/1.1 100 Continue\r\n\r\n"))
                        break;
                }
            }
            const ssize_t got = Receive(fd, channel, chunk, sizeof chunk);
            if (got <= 0)
                break;
            pending.append(chunk, static_cast<std::size_t>(got));
            parse = ParseRequest(pending, request, used);
        }
        // Invalid input, end of stream, failure or stop all end the connection; a partly received
        // request is dropped without being recorded.
        if (parse != Parse::Complete)
            break;
        pending.erase(0, used);
        request.tls = channel.secure();

        {
            std::lock_guard lock(mutex);
            // Recorded and notified before the handler runs, so waitForRequests can return while
            // the reply is still being played.
            record.push_back(request);
        }
        changed.notify_all();

        // With no handler every request gets a 404 with an empty body.
        const Reply reply = handler ? handler(request) : Reply::Http(404, {});
        for (const Action &action : reply.actions) {
            switch (action.kind) {
                case Action::Kind::Send:
                    open = SendAll(fd, channel,
                                   action.shared ? std::string_view(*action.shared)
                                                 : std::string_view(action.bytes));
                    break;
                case Action::Kind::Pause:
                    open = Sleep(action.duration);
                    break;
                case Action::Kind::Reset:
                    resetOnClose = true;
                    open = false;
                    break;
                case Action::Kind::Hang:
                    WaitForStop();
                    open = false;
                    break;
                case Action::Kind::Close:
                    open = false;
                    break;
            }
            // The first failing action ends the reply, e.g. a Pause cut short by stop skips the
            // Send after it.
            if (!open)
                break;
        }
        // After a full reply the connection ends on "Connection: close", or on HTTP/1.0 without
        // keep-alive; otherwise the loop parses the next request.
        if (open) {
            const std::string connectionHeader = request.header("Connection");
            const std::string_view requestLine =
                std::string_view(request.head).substr(0, request.head.find("\r\n"));
            const bool http10 = requestLine.ends_with("HTTP/1.0");
            if (ContainsIgnoreCase(connectionHeader, "close") ||
                (http10 && !ContainsIgnoreCase(connectionHeader, "keep-alive")))
                open = false;
        }
    }

    if (resetOnClose) {
        // A zero linger makes close send a reset instead of a normal end, discarding anything
        // still unsent.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        EndTls(channel);
        // Half-close first and let the peer finish, so unread input does not turn the close
        // into a reset.
        ::shutdown(fd, SHUT_WR);
        // Reads and discards whatever the peer still sends for up to kLingerOnCloseMs, stopping
        // early at its end of stream, an error or stop.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerOnCloseMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitFor(fd, POLLIN, static_cast<int>(left.count())))
                break;
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    // Closed under the lock, so stop's loop never shuts down an fd number that was already closed
    // and perhaps reused.
    std::lock_guard lock(mutex);
    ::close(fd);
    connection->fd = -1;
    connection->done = true;
}

LoopbackServer::LoopbackServer(Handler handler) : m_state(std::make_unique<State>()) {
    m_state->handler = std::move(handler);
}

// stop runs first, so no connection thread can still be using the TLS context when it is freed.
LoopbackServer::~LoopbackServer() {
    stop();
#ifdef VIEWER_LOOPBACK_TLS
    if (m_state->tls)
        SSL_CTX_free(m_state->tls);
#endif
}

// Refused while running because connection threads read the context without the lock. On any
// failure the earlier context, if one was set, is kept; without VIEWER_LOOPBACK_TLS the result is
// always false.
bool LoopbackServer::serveTls(const std::string &certificateFile, const std::string &keyFile) {
#ifdef VIEWER_LOOPBACK_TLS
    State &s = *m_state;
    if (s.running)
        return false;
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return false;
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        ERR_clear_error();
        SSL_CTX_free(context);
        return false;
    }
    if (s.tls)
        SSL_CTX_free(s.tls);
    s.tls = context;
    return true;
#else
    static_cast<void>(certificateFile);
    static_cast<void>(keyFile);
    return false;
#endif
}

// Binds only the loopback address; port 0 takes a free port, which getsockname reads back into
// s.port. SO_REUSEADDR lets a restart bind a port whose old connections are still closing.
// stopping is reset so the server can start again after stop.
bool LoopbackServer::start(std::uint16_t port) {
    State &s = *m_state;
    if (s.running)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int wake[2] = {-1, -1};
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0 ||
        ::pipe2(wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    s.listenFd = fd;
    s.wakeRead = wake[0];
    s.wakeWrite = wake[1];
    s.port = ntohs(address.sin_port);
    {
        std::lock_guard lock(s.mutex);
        s.stopping = false;
    }
    s.running = true;
    s.acceptor = std::thread([&s] { s.AcceptLoop(); });
    return true;
}

// Order matters: set the flag and write the wake byte, shut down the listener and every open
// connection, wake Sleep and Hang, join the acceptor so the list stops growing, then join the
// connection threads and close the descriptors.
void LoopbackServer::stop() {
    State &s = *m_state;
    if (!s.running)
        return;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        // Wakes every blocked poll at once; the pipe is never read, so it stays readable.
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(s.wakeWrite, &byte, 1);
        ::shutdown(s.listenFd, SHUT_RDWR);
        for (State::Connection &connection : s.connections) {
            if (connection.fd >= 0)
                ::shutdown(connection.fd, SHUT_RDWR);
        }
    }
    s.changed.notify_all();
    s.acceptor.join();
    for (State::Connection &connection : s.connections)
        connection.thread.join();
    s.connections.clear();
    ::close(s.listenFd);
    ::close(s.wakeRead);
    ::close(s.wakeWrite);
    s.listenFd = s.wakeRead = s.wakeWrite = -1;
    s.running = false;
}

std::uint16_t LoopbackServer::port() const {
    return m_state->port;
}

// Always an http URL, even when TLS is served; path should begin with '/'.
std::string LoopbackServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_state->port) + std::string(path);
}

// Returns a copy, so the caller can read it while connections keep adding to the record.
std::vector<Request> LoopbackServer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->record;
}

// True once at least count requests have been recorded since the last clearRequests, counting
// every connection; false if the timeout passes first.
bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout,
                                     [&] { return m_state->record.size() >= count; });
}

void LoopbackServer::clearRequests() {
    std::lock_guard lock(m_state->mutex);
    m_state->record.clear();
}

}  // namespace viewer::loopback
