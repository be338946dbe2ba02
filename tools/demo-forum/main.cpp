// demo-forum: serves the demo forum until SIGINT or SIGTERM.
//
//   demo-forum [--base-url http://127.0.0.1:18080/] [--first 900] [--newest 987]
//              [--list-delay-ms 0] [--list-drip-ms 0] [--static-delay-ms 0]
//              [--list-without-markers]
//              [--old-list-shape] [--log-times]
//              [--tls-cert FILE --tls-key FILE [--redirect-plain-to-https]]
//              [--feedback-status 200] [--feedback-body ok] [--feedback-delay-ms 0]
//              [--feedback-close] [--feedback-redirect STATUS] [--save-suggestions DIR]
//              [--save-replies DIR]
//
// The --feedback options set how a suggestion is answered: its status, its body (bytes as
// given), how long the answer is held back, or a connection closed without an answer.
// --feedback-redirect answers /qq.txt with that status and a Location of /moved.txt, which
// takes the suggestion as the other options say (and answers a GET with "ok").
// --save-suggestions writes the body of every suggestion, byte for byte, to DIR/N.body
// (N = 1, 2, ...). --save-replies does the same for every reply posted in a thread's form.
// --list-delay-ms holds every answer to the newest-threads list back that long, as a real forum's
// round trips would. --list-drip-ms sends the list's body one byte each that many milliseconds,
// as a forum on a failing line would. --static-delay-ms holds back the forum's script (which
// threads ending in 8 load, and browsers may keep a day) that long, as a real forum's round trip.
// --list-without-markers writes the list's rows as a changed forum would, so that the viewer finds
// no thread number in it. --old-list-shape writes the list as the forum's earlier generation did
// (LF line ends, links on the base address) instead of the current one (CRLF, relative links).
// --log-times begins each logged request with its arrival time, in milliseconds since the Unix
// epoch, for the start-up benchmark.
// A request that carries cookies is followed by a line "  cookie: " and its Cookie header.
// --tls-cert and --tls-key (PEM files) serve TLS on the same port as plain HTTP, for an https
// base URL; every request that arrived over TLS is logged with " [tls]" after it.
// --redirect-plain-to-https answers every plain request with a 301 to its https address.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "demo_forum.h"

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

extern "C" void RequestStop(int) {
    g_stopRequested = 1;
}

struct Address {
    std::string base;
    std::uint16_t port = 80;
};

// Accepts "http://host[:port]/path/" and "https://host[:port]/path/" (port 443 unless named);
// the pages are served on 127.0.0.1 whatever the host.
std::optional<Address> ParseBaseUrl(std::string_view url) {
    const bool secure = url.starts_with("https://");
    const std::string_view scheme = secure ? "https://" : "http://";
    if (url.substr(0, scheme.size()) != scheme || url.empty() || url.back() != '/') {
        return std::nullopt;
    }
    const std::string_view rest = url.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty()) {
        return std::nullopt;
    }
    Address address{std::string(url), static_cast<std::uint16_t>(secure ? 443 : 80)};
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        if (digits.empty() || digits.size() > 5) {
            return std::nullopt;
        }
        unsigned long port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            port = port * 10 + static_cast<unsigned long>(c - '0');
        }
        if (port == 0 || port > 65535) {
            return std::nullopt;
        }
        address.port = static_cast<std::uint16_t>(port);
    }
    return address;
}

std::optional<int> ParseInt(std::string_view text) {
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Terminal control bytes from a client must not reach the terminal as they are.
std::string Printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Written to a new name and renamed, so that a reader never sees half of it.
void SaveBytes(const std::string &path, const std::string &bytes) {
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::cerr << "demo-forum: cannot write " << partial << '\n';
            return;
        }
    }
    std::rename(partial.c_str(), path.c_str());
}

int Usage(const char *program) {
    std::cerr
        << "usage: " << program
        << " [--base-url http://127.0.0.1:18080/] [--first N] [--newest N]"
           " [--list-delay-ms N] [--list-drip-ms N] [--static-delay-ms N] [--list-without-markers]"
           " [--old-list-shape]"
           " [--log-times]"
           " [--tls-cert FILE --tls-key FILE [--redirect-plain-to-https]]\n"
           "       [--feedback-status N] [--feedback-body TEXT] [--feedback-delay-ms N]"
           " [--feedback-close] [--feedback-redirect N] [--save-suggestions DIR]"
           " [--save-replies DIR]\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string baseUrl = "http://127.0.0.1:18080/";
    viewer::demo::ForumOptions options;
    viewer::demo::FeedbackAnswer feedback;
    bool logTimes = false;
    std::string tlsCertificate;
    std::string tlsKey;
    bool redirectPlain = false;
    std::string suggestionDir;
    std::string replyDir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(argv[0]);
            return 0;
        }
        if (arg == "--log-times") {
            logTimes = true;
            continue;
        }
        if (arg == "--feedback-close") {
            feedback.closeWithoutAnswer = true;
            continue;
        }
        if (arg == "--list-without-markers") {
            options.listMarkers = false;
            continue;
        }
        if (arg == "--old-list-shape") {
            options.oldListShape = true;
            continue;
        }
        if (arg == "--redirect-plain-to-https") {
            redirectPlain = true;
            continue;
        }
        if (i + 1 >= argc) {
            return Usage(argv[0]);
        }
        const std::string_view value = argv[++i];
        if (arg == "--base-url") {
            baseUrl = value;
        } else if (arg == "--tls-cert") {
            tlsCertificate = value;
        } else if (arg == "--tls-key") {
            tlsKey = value;
        } else if (arg == "--first" || arg == "--newest") {
            const auto number = ParseInt(value);
            if (!number) {
                return Usage(argv[0]);
            }
            (arg == "--first" ? options.firstThread : options.newestThread) = *number;
        } else if (arg == "--list-delay-ms" || arg == "--list-drip-ms" ||
                   arg == "--static-delay-ms") {
            const auto number = ParseInt(value);
            if (!number) {
                return Usage(argv[0]);
            }
            (arg == "--list-delay-ms"  ? options.listDelay
             : arg == "--list-drip-ms" ? options.listDrip
                                       : options.staticDelay) = std::chrono::milliseconds(*number);
        } else if (arg == "--feedback-status") {
            const auto number = ParseInt(value);
            if (!number || *number < 100 || *number > 999) {
                return Usage(argv[0]);
            }
            feedback.status = *number;
        } else if (arg == "--feedback-redirect") {
            const auto number = ParseInt(value);
            if (!number || *number < 300 || *number > 399) {
                return Usage(argv[0]);
            }
            feedback.redirectStatus = *number;
        } else if (arg == "--feedback-body") {
            feedback.body = value;
        } else if (arg == "--feedback-delay-ms") {
            const auto number = ParseInt(value);
            if (!number) {
                return Usage(argv[0]);
            }
            feedback.delay = std::chrono::milliseconds(*number);
        } else if (arg == "--save-suggestions") {
            suggestionDir = value;
        } else if (arg == "--save-replies") {
            replyDir = value;
        } else {
            return Usage(argv[0]);
        }
    }
    const auto address = ParseBaseUrl(baseUrl);
    if (!address) {
        std::cerr << "demo-forum: the base URL must look like http://127.0.0.1:18080/\n";
        return 2;
    }
    if (tlsCertificate.empty() != tlsKey.empty() || (redirectPlain && tlsCertificate.empty())) {
        std::cerr << "demo-forum: TLS needs both --tls-cert and --tls-key\n";
        return 2;
    }
    if (options.firstThread > options.newestThread) {
        std::cerr << "demo-forum: --first must not be above --newest\n";
        return 2;
    }

    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    viewer::demo::DemoForum forum(options);
    forum.setFeedbackAnswer(feedback);
    forum.setBaseUrl(address->base);
    if (!tlsCertificate.empty() && !forum.serveTls(tlsCertificate, tlsKey, redirectPlain)) {
        std::cerr << "demo-forum: cannot serve TLS with " << tlsCertificate << " and " << tlsKey
                  << '\n';
        return 1;
    }
    std::mutex printMutex;
    int suggestionsSaved = 0;
    int repliesSaved = 0;
    forum.setRequestObserver([&printMutex, logTimes, &suggestionDir, &suggestionsSaved, &replyDir,
                              &repliesSaved](const viewer::loopback::Request &request) {
        const auto arrived = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        std::lock_guard lock(printMutex);
        // Saved before the request is logged, so that a test that saw the line finds the whole
        // body.
        if (request.method == "POST" && request.target.find("mod=post") != std::string::npos &&
            !replyDir.empty()) {
            SaveBytes(replyDir + '/' + std::to_string(++repliesSaved) + ".body", request.body);
        }
        if (logTimes) {
            std::cout << arrived.count() << ' ';
        }
        std::cout << Printable(request.method) << ' ' << Printable(request.target)
                  << (request.tls ? " [tls]\n" : "\n");
        if (const std::string cookies = request.header("Cookie"); !cookies.empty()) {
            std::cout << "  cookie: " << Printable(cookies) << '\n';
        }
        if (request.method == "POST" && (request.target.find("qq.txt") != std::string::npos ||
                                         request.target == "/moved.txt")) {
            std::cout << "  suggestion: " << Printable(viewer::demo::FromGbk(request.body)) << '\n';
            if (!suggestionDir.empty()) {
                SaveBytes(suggestionDir + '/' + std::to_string(++suggestionsSaved) + ".body",
                          request.body);
            }
        }
        std::cout.flush();
    });
    if (!forum.start(address->port)) {
        std::cerr << "demo-forum: cannot listen on 127.0.0.1:" << address->port
                  << " (is it in use?)\n";
        return 1;
    }

    const std::string &base = address->base;
    std::cout << "demo-forum: listening on 127.0.0.1:" << address->port << " as " << base << '\n'
              << "  newest threads  " << base << "forum.php?mod=guide&view=new\n"
              << "  threads         " << base
              << "thread-N-1-1.html and thread-N-2-1.html, N = " << options.firstThread << ".."
              << options.newestThread << '\n'
              << "  thread links    " << base << "forum.php?mod=viewthread&tid=N and " << base
              << "forum.php?mod=redirect&tid=N&goto=lastpost\n"
              << "  search          " << base << "search.php (the box on every page posts to it)\n"
              << "  suggestions     POST /qq.txt on the same port (answers \"ok\")\n";
    if (options.listDelay.count() > 0) {
        std::cout << "  the newest-threads list is answered " << options.listDelay.count()
                  << " ms late\n";
    }
    if (options.listDrip.count() > 0) {
        std::cout << "  the newest-threads list's body comes one byte each "
                  << options.listDrip.count() << " ms\n";
    }
    if (options.oldListShape) {
        std::cout << "  the newest-threads list is written as the forum's earlier generation did\n";
    }
    if (!options.listMarkers) {
        std::cout << "  the newest-threads list's rows carry no new-window link\n";
    }
    if (feedback.redirectStatus != 0) {
        std::cout << "  suggestions get " << feedback.redirectStatus << " to /moved.txt\n";
    }
    if (feedback.closeWithoutAnswer || feedback.status != 200 || feedback.body != "ok" ||
        feedback.delay.count() > 0) {
        std::cout << "  suggestions get ";
        if (feedback.closeWithoutAnswer) {
            std::cout << "no answer: the connection is closed";
        } else {
            std::cout << feedback.status << " with " << feedback.body.size() << " bytes";
        }
        std::cout << ", " << feedback.delay.count() << " ms after they arrive\n";
    }
    std::cout << "Stop it with Ctrl+C." << std::endl;

    while (g_stopRequested == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Requests are printed as they come; keeping them would only grow for as long as it runs.
        forum.clearRequests();
    }
    forum.stop();
    std::cout << "demo-forum: stopped" << std::endl;
    return 0;
}
