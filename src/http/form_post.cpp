/*
 * Sends one form POST through a libcurl easy handle and hands back the last answer's status, body
 * and failure reason. FormPost builds the header list and a stack Transfer, points every callback
 * at that Transfer, then calls curl_easy_perform once per hop. OnHeader, OnBody, OnProgress,
 * OnSocketCreated and OnConnectionReady share only that Transfer. Between hops the loop reads the
 * status and Location, repeats the same POST on the same handle for 307 and 308, and stops at any
 * other redirect. After the loop the CURLcode is mapped to a FormPostFailure, and a gzip-marked
 * body is inflated by GunzipCapped.
 */
#include "http/form_post.h"

#include <curl/curl.h>
#include <zlib.h>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "http/url.h"
#include "text/text.h"

namespace viewer {
namespace {

// Lets EasyHandle run curl_easy_cleanup on every early return of FormPost, so no path leaks the
// handle.
struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
// The one owner of a transfer's handle.
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// Frees the whole list from its head; HeaderList must therefore always own the current head and
// nothing else.
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Strips spaces, tabs, CR and LF at both ends: " text/html\r\n" becomes "text/html", and a value
// of only blanks becomes empty.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// What one transfer has seen so far; the callbacks below write into it.
struct Transfer {
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds idleTimeout{};
    const std::atomic<bool> *stop = nullptr;
    // Which of the progress callback's reasons ended the transfer.
    bool stopped = false;
    bool idleTimedOut = false;

    // Each have flag keeps the first line of its name within one answer; a repeated header line of
    // that name is ignored until the next status line clears the flag.
    std::string body;
    std::string contentEncoding;
    std::string contentType;
    std::string location;
    bool haveEncoding = false;
    bool haveType = false;
    bool haveLocation = false;

    // The idle bound starts once a connection is ready; connecting has its own bound.
    bool connected = false;
    // Set on any header, body chunk, byte count change or new connection; OnProgress measures
    // idleness from it.
    Clock::time_point lastMove = Clock::now();
    curl_off_t sent = 0;
    curl_off_t received = 0;

    void moved() { lastMove = Clock::now(); }
};

// libcurl hands over one header line at a time, with its CRLF; returning anything but the full
// size would end the transfer.
size_t OnHeader(char *data, size_t size, size_t count, void *user) {
    auto &transfer = *static_cast<Transfer *>(user);
    const std::string_view line(data, size * count);
    transfer.moved();
    // A new status line means a new answer, so nothing seen for an earlier hop may leak into the
    // one reported.
    if (line.starts_with("HTTP/")) {
        // Each answer of a redirect chain starts afresh; only the last one counts.
        transfer.body.clear();
        transfer.contentEncoding.clear();
        transfer.contentType.clear();
        transfer.location.clear();
        transfer.haveEncoding = false;
        transfer.haveType = false;
        transfer.haveLocation = false;
    } else if (StartsWithText(line, "Location:", true)) {
        // 9, 17 and 13 below are the lengths of "Location:", "Content-Encoding:" and
        // "Content-Type:", so substr leaves only the value for Trimmed.
        if (!transfer.haveLocation)
            transfer.location = Trimmed(line.substr(9));
        transfer.haveLocation = true;
    } else if (StartsWithText(line, "Content-Encoding:", true)) {
        if (!transfer.haveEncoding)
            transfer.contentEncoding = Trimmed(line.substr(17));
        transfer.haveEncoding = true;
    } else if (StartsWithText(line, "Content-Type:", true)) {
        if (!transfer.haveType)
            transfer.contentType = Trimmed(line.substr(13));
        transfer.haveType = true;
    }
    return size * count;
}

// Appends at most the room left under kMaxFormPostBodyBytes. With 100 bytes of room and a
// 4096-byte chunk, 100 are kept and 100 returned; libcurl then ends the transfer with a write
// error, which FailureOf reports as Other.
size_t OnBody(char *data, size_t size, size_t count, void *user) {
    auto &transfer = *static_cast<Transfer *>(user);
    transfer.moved();
    const size_t bytes = size * count;
    const size_t room =
        kMaxFormPostBodyBytes - std::min(kMaxFormPostBodyBytes, transfer.body.size());
    transfer.body.append(data, std::min(bytes, room));
    // A short count ends the transfer at the cap; what arrived is kept.
    return bytes <= room ? bytes : room;
}

// libcurl calls this regularly even while nothing moves, which is why the stop flag and the idle
// bound are both checked here. A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK, and the two
// flags tell FailureOf which check fired.
int OnProgress(void *user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto &transfer = *static_cast<Transfer *>(user);
    if (transfer.stop != nullptr && transfer.stop->load()) {
        transfer.stopped = true;
        return 1;
    }
    if (sent != transfer.sent || received != transfer.received) {
        transfer.sent = sent;
        transfer.received = received;
        transfer.moved();
    }
    // Until a connection is ready only CURLOPT_CONNECTTIMEOUT_MS bounds the wait, so a slow
    // handshake is not timed out as idle.
    if (transfer.connected && Transfer::Clock::now() - transfer.lastMove > transfer.idleTimeout) {
        transfer.idleTimedOut = true;
        return 1;
    }
    return 0;
}

FormPostFailure FailureOf(CURLcode result, const Transfer &transfer) {
    switch (result) {
        case CURLE_OK:
            return FormPostFailure::None;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return FormPostFailure::NameNotResolved;
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return FormPostFailure::NoConnection;
        case CURLE_OPERATION_TIMEDOUT:
            return FormPostFailure::TimedOut;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return FormPostFailure::ConnectionLost;
        // stopped is checked first, so a stop takes precedence over an idle timeout if both flags
        // were ever set.
        case CURLE_ABORTED_BY_CALLBACK:
            if (transfer.stopped)
                return FormPostFailure::Stopped;
            return transfer.idleTimedOut ? FormPostFailure::TimedOut : FormPostFailure::Other;
        default:
            return FormPostFailure::Other;
    }
}

int OnSocketCreated(void *user, curl_socket_t socket, curlsocktype) {
    auto &transfer = *static_cast<Transfer *>(user);
    // A send buffer of fixed size: one that grows by itself keeps taking data that the server
    // never reads, and libcurl 8 counts that as sent, so the idle bound would wait for it.
    const int sendBuffer = kFormPostSendBufferBytes;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&sendBuffer),
                 sizeof sendBuffer);
    // A fresh socket (a new hop to another host, say) pauses the idle bound until
    // OnConnectionReady rearms it.
    transfer.connected = false;
    transfer.moved();
    return CURL_SOCKOPT_OK;
}

// libcurl calls this after the connection is up and before the request goes out, so from here on
// the idle bound runs.
int OnConnectionReady(void *user, char *, char *, int, int) {
    auto &transfer = *static_cast<Transfer *>(user);
    transfer.connected = true;
    transfer.moved();
    return CURL_PREREQFUNC_OK;
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The redirects that a browser repeats as the same POST; the others turn it into a GET.
bool KeepsThePost(long status) {
    return status == 307 || status == 308;
}

// Returns true only on CURLE_OK, so FormPost's chain of && stops at the first option libcurl
// refuses.
template <typename Value>
bool Set(CURL *handle, CURLoption option, Value value) {
    return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

}  // namespace

// 16 + MAX_WBITS makes zlib accept only a gzip wrapper. The input is fed in slices because
// avail_in is a uInt, and output stops once it reaches `limit`.
std::string GunzipCapped(std::string_view data, std::size_t limit) {
    std::string out;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return out;
    // Runs inflateEnd on every return path after a successful inflateInit2.
    const std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&stream, inflateEnd);

    std::array<unsigned char, 64 * 1024> chunk{};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    std::size_t left = data.size();
    while (out.size() < limit) {
        // next_in advances by itself through the contiguous data, so only avail_in needs refilling
        // from `left`.
        if (stream.avail_in == 0 && left > 0) {
            const auto take =
                static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
            stream.avail_in = take;
            left -= take;
        }
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - stream.avail_out;
        out.append(reinterpret_cast<const char *>(chunk.data()),
                   std::min(produced, limit - out.size()));
        // After one member ends, decoding goes on only when the next bytes carry the gzip
        // signature checked here. Trailing bytes of any other kind end decoding with what was
        // produced so far.
        if (rc == Z_STREAM_END) {
            const std::size_t rest = stream.avail_in + left;
            // A further gzip member goes on; anything else after the stream is ignored.
            if (rest < 2 || stream.next_in[0] != 0x1f ||
                (stream.avail_in > 1 && stream.next_in[1] != 0x8b))
                break;
            if (inflateReset(&stream) != Z_OK)
                break;
            continue;
        }
        // Any zlib error (a damaged stream, say) or a pass that produced nothing with no input
        // left ends the loop; `out` keeps what was decoded.
        if (rc != Z_OK || (produced == 0 && stream.avail_in == 0 && left == 0))
            break;
    }
    return out;
}

FormPostAnswer FormPost(std::string_view url, std::string_view body, const FormPostOptions &options,
                        const std::atomic<bool> *stop) {
    FormPostAnswer answer;
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        answer.error = "curl_easy_init failed";
        return answer;
    }
    CURL *h = handle.get();

    const std::string address(url);
    HeaderList headers;
    for (const std::string &line :
         {std::string("User-Agent: ").append(kFormPostUserAgent),
          std::string("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                      "application/x-shockwave-flash, application/vnd.ms-excel, "
                      "application/vnd.ms-powerpoint, application/msword, */*"),
          "Referer: " + address, std::string("Accept-Language: zh-cn"),
          std::string("Content-Type: application/x-www-form-urlencoded"),
          // Lines libcurl would add by itself: a header named with nothing after it is left out.
          std::string("Expect:"), std::string("Proxy-Connection:")}) {
        curl_slist *grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            answer.error = "curl_slist_append failed";
            return answer;
        }
        // reset(grown) would free the old head even when grown is that same pointer, so ownership
        // is released first. If an append fails, `headers` still owns the old list and frees it on
        // return.
        static_cast<void>(headers.release());
        headers.reset(grown);
    }

    // Lives on this frame across every perform; each callback's user pointer is its address.
    Transfer transfer;
    transfer.idleTimeout = options.idleTimeout;
    transfer.stop = stop;
    std::array<char, CURL_ERROR_SIZE> errorText{};

    const bool ready =
        Set(h, CURLOPT_ERRORBUFFER, errorText.data()) && Set(h, CURLOPT_URL, address.c_str()) &&
        Set(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
        Set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
        Set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
        // Redirects are followed below, where each one's status decides.
        Set(h, CURLOPT_NOSIGNAL, 1L) && Set(h, CURLOPT_FOLLOWLOCATION, 0L) &&
        Set(h, CURLOPT_SSL_VERIFYPEER, 1L) && Set(h, CURLOPT_SSL_VERIFYHOST, 2L) &&
        Set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count())) &&
        Set(h, CURLOPT_POST, 1L) &&
        Set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
        // A null pointer would mean no form data at all to libcurl, not an empty one.
        Set(h, CURLOPT_COPYPOSTFIELDS, body.empty() ? "" : body.data()) &&
        Set(h, CURLOPT_HTTPHEADER, headers.get()) && Set(h, CURLOPT_HEADERFUNCTION, &OnHeader) &&
        Set(h, CURLOPT_HEADERDATA, &transfer) && Set(h, CURLOPT_WRITEFUNCTION, &OnBody) &&
        Set(h, CURLOPT_WRITEDATA, &transfer) && Set(h, CURLOPT_NOPROGRESS, 0L) &&
        Set(h, CURLOPT_XFERINFOFUNCTION, &OnProgress) && Set(h, CURLOPT_XFERINFODATA, &transfer) &&
        Set(h, CURLOPT_SOCKOPTFUNCTION, &OnSocketCreated) &&
        Set(h, CURLOPT_SOCKOPTDATA, &transfer) &&
        Set(h, CURLOPT_PREREQFUNCTION, &OnConnectionReady) &&
        Set(h, CURLOPT_PREREQDATA, &transfer) &&
        (options.caFile.empty() || Set(h, CURLOPT_CAINFO, options.caFile.c_str()));
    if (!ready) {
        answer.error = errorText[0] != '\0' ? errorText.data() : "curl_easy_setopt failed";
        return answer;
    }

    CURLcode result = CURLE_OK;
    // hops counts redirects already followed. The first perform has hops 0, so ten 307/308 answers
    // are followed and an eleventh ends with TooManyRedirects.
    for (long hops = 0;; ++hops) {
        result = curl_easy_perform(h);
        if (result != CURLE_OK)
            break;
        long status = 0;
        // A status that cannot be read, a non-redirect, or a redirect without Location makes this
        // answer the last one.
        if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            !IsRedirect(status) || !transfer.haveLocation)
            break;
        // libcurl resolves the Location against the address it came from, but not every one.
        char *resolved = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &resolved) != CURLE_OK)
            resolved = nullptr;
        // When the Location names a scheme that UrlScheme does not take, it is reported exactly as
        // the server sent it rather than as libcurl's resolution.
        const bool elsewhere =
            !SchemeName(transfer.location).empty() && !UrlScheme(transfer.location).has_value();
        const std::string next =
            resolved != nullptr && !elsewhere ? std::string(resolved) : transfer.location;
        // A 301, 302 or 303, or a target whose scheme UrlScheme rejects, is not followed; its
        // address goes back to the caller.
        if (!KeepsThePost(status) || !UrlScheme(next).has_value()) {
            answer.location = next;
            break;
        }
        if (hops == kFormPostMaxRedirects) {
            answer.location = next;
            answer.failure = FormPostFailure::TooManyRedirects;
            answer.error = "too many redirects";
            break;
        }
        // The stop flag is also checked between hops, since no progress callback runs there.
        if (stop != nullptr && stop->load()) {
            transfer.stopped = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // The same handle sends the same POST, body and header lines, to the new address.
        if (!Set(h, CURLOPT_URL, next.c_str())) {
            // A URL that libcurl refuses ends up as Other, through FailureOf's default case.
            result = CURLE_URL_MALFORMAT;
            break;
        }
    }
    if (result != CURLE_OK) {
        answer.error = errorText[0] != '\0' ? errorText.data() : curl_easy_strerror(result);
        answer.failure = FailureOf(result, transfer);
    }
    // Reads the status of the last perform; when no answer ever came it becomes 0.
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status) != CURLE_OK)
        answer.status = 0;
    // A chain that never reached its last answer has no body to show.
    if (answer.failure == FormPostFailure::TooManyRedirects)
        return answer;

    // Both the header mark and the two signature bytes are required, so a body labelled gzip or
    // deflate that is not actually gzip passes through unchanged.
    const bool gzipSigned =
        transfer.body.size() >= 2 && transfer.body[0] == '\x1f' && transfer.body[1] == '\x8b';
    if ((transfer.contentEncoding == "gzip" || transfer.contentEncoding == "deflate") && gzipSigned)
        answer.body = GunzipCapped(transfer.body, kMaxFormPostBodyBytes);
    else
        answer.body = std::move(transfer.body);
    // The search is case-sensitive: a Content-Type holding "UTF-8" leaves utf8 false.
    answer.utf8 = transfer.contentType.find("utf-8") != std::string::npos;
    return answer;
}

}  // namespace viewer
