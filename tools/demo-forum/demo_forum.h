#pragma once

// The demo forum: GBK pages in the forum's shapes, served on 127.0.0.1. scripts/run.sh runs it
// for the viewer, and the GUI tests use it as their forum.
//
//   /forum.php?mod=guide&view=new   the newest-threads list, newest first, one row per thread
//     &page=P                       its page P, when the list is cut into pages (listPageRows)
//   /thread-N-1-1.html              thread N (first page), for N in [firstThread, newestThread],
//                                   with a reply form at its end (a textarea, a file field, a
//                                   send button); in threads ending in 6 the page asks before it
//                                   is left while the textarea holds text; threads ending in
//                                   3 begin with buttons that ask by alert(), confirm() (once,
//                                   and 30 times in a loop) and prompt() and send each answer
//                                   as GET answer?..., then one that asks confirm() in the
//                                   engine's leave words for ever, and one that asks alert()
//                                   before each reload of the page (GET answer?reload);
//                                   threads ending in 4 begin with a new-thread form: a title
//                                   field, an editor frame and an editable frame from
//                                   "localhost" (/edit-frame.html)
//   POST /forum.php?mod=post&action=reply&tid=N   a reply: answered 200 with a "posted" page
//   /thread-N-2-1.html              its second page
//   /thread-N-P-L.html              page P of thread N, opened from page L of the list
//   /frame-N.html                   the small page that thread N shows in an iframe
//   /qq.txt                         takes a suggestion by POST and answers "ok" (or as set by
//                                   FeedbackAnswer)
//   /moved.txt                      where a redirected suggestion points (FeedbackAnswer)
//   /forum.php?mod=attachment&aid=A an attachment (Attachments() below); threads whose number
//                                   ends in 5 link them all from their first page
//   /forum.php?mod=viewthread&tid=N[&page=P]   thread N (page P, 1 or 2), other parameters and a
//                                   fragment allowed, as search results link it
//   /forum.php?mod=redirect&tid=N&goto=lastpost   302 to
//   forum.php?mod=viewthread&tid=N&page=2#pidM,
//                                   as the list's "last post" links ask for it
//   POST /search.php?searchsubmit=yes   the search box at the top of every page (a form with
//                                   target="_blank"): its fields (srchtxt) answered 302 to the
//                                   results
//   /search.php                     the search page, whose form (target="_blank") sends by GET
//   /search.php?...&srchtxt=T&searchsubmit=yes   that form's GET: 302 to the results
//   /search.php?mod=forum&searchid=S&...&kw=T     the results: the three newest threads, linked as
//                                   forum.php?mod=viewthread&tid=N&highlight=T
//                                   threads ending in 8 begin with a login box (自动登录 included)
//                                   and load /static/js/common.js; their script saves a draft in
//                                   the page's local storage and reports what it found there
//   POST /member.php?mod=logging&action=login   the login: a session cookie demo_sid, and
//                                   demo_auth, kept 30 days when cookietime (自动登录) was sent;
//                                   302 back to the page
//   /static/js/common.js            the forum's script, which browsers may keep a day
//   /misc.php?mod=draft&saved=T     where a page reports the draft it found saved (204)
//   /popup.html                     a page whose own script, with nobody's click, asks for a new
//                                   window by window.open and by sending a target="_blank" form
//   /acts.html                      what a page does on the reader's click and on its own:
//                                   window.open from plain content's click (an advertising
//                                   script), from a button, a javascript: link and an element's
//                                   onclick property (thread 956), from a timer
//                                   1.5 s after a click and after a key; a target="_blank" POST
//                                   form sent by form.submit() in a click, and by requestSubmit()
//                                   1.5 s after one
//   /download-loop.html             a page that starts a download (aid 6) every 400 ms by itself
// Anything else gets 404 with a small GBK page.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_server.h"

namespace viewer::demo {

// How the forum answers a suggestion.
struct FeedbackAnswer {
    int status = 200;
    std::string body = "ok";
    // Held back that long after the request arrived (a stop ends the wait).
    std::chrono::milliseconds delay{0};
    // Closes the connection instead of answering, after the delay.
    bool closeWithoutAnswer = false;
    // Non-zero: /qq.txt answers with this status and "Location: /moved.txt", and /moved.txt
    // takes the suggestion as set above; a GET of it gets "ok", as a static file would.
    int redirectStatus = 0;
};

struct ForumOptions {
    int firstThread = 900;
    int newestThread = 987;
    // How long every answer to the newest-threads list is held back after its request arrived,
    // as a real forum's round trips and page generation would (a stop ends the wait).
    std::chrono::milliseconds listDelay{0};
    // Rows on each page of the list; 0 puts every thread on the first page. Rows on page P
    // link their threads as thread-N-1-P.html.
    int listPageRows = 0;
    // false: the list's rows are written as a changed forum would write them, without the
    // new-window link in their icon cell, so the viewer's markers find nothing.
    bool listMarkers = true;
    // false: the list as the forum's current generation writes it, with CRLF line ends and
    // relative thread links (thread-N-1-1.html), the title links asking for a new window too.
    // true: the earlier generation's list, with LF line ends and links on the base address, which
    // the viewer's markers match byte for byte.
    bool oldListShape = false;
    // Non-zero: the list's head goes out at once, then its body one byte each interval, as a
    // forum on a failing line would send it.
    std::chrono::milliseconds listDrip{0};
    // How long the answer to the forum's script (static/js/common.js) is held back, as a real
    // forum's round trip for each of its files would.
    std::chrono::milliseconds staticDelay{0};
};

// How the forum answers thread pages while they are held.
enum class ThreadHold {
    None,
    BeforeAnswer,  // no byte until released
    MidPage,       // the head and the start of the page, then nothing more
};

class DemoForum {
public:
    explicit DemoForum(ForumOptions options = {});
    ~DemoForum();

    // Listens on 127.0.0.1:port (0 picks a free port). False when it cannot listen.
    bool start(std::uint16_t port = 0);
    // Builds the links on this base address (ending in "/") instead of the listening one and
    // serves the pages below its path, as a forum behind another host name would. Before start().
    void setBaseUrl(std::string baseUrl);
    void stop();
    // "http://127.0.0.1:<port>/": the base address that the pages' links are built on.
    std::string baseUrl() const;
    std::uint16_t port() const;

    // An https forum: serves TLS with this certificate and key (PEM files) on the same port as
    // plain HTTP. With redirectPlain, every plain request is answered with a 301 to the same
    // address under https. Before start(); false when the files cannot be used.
    bool serveTls(const std::string &certificateFile, const std::string &keyFile,
                  bool redirectPlain);

    // Holds the answer to every request for the newest-threads list until released.
    void holdNewestList(bool hold);
    // Replaces the newest-threads page with these bytes ("" restores the generated page).
    void setNewestListPage(std::string bytes);
    // How the suggestions that arrive from now on are answered (200 with "ok" until set).
    void setFeedbackAnswer(FeedbackAnswer answer);
    // Holds back the answers to thread pages (not their frames) as `hold` says, until released
    // with ThreadHold::None; a page cut short stays cut.
    void holdThreadPages(ThreadHold hold);

    std::vector<loopback::Request> requests() const;
    // Waits, at most `timeout`, until a request whose target begins with `targetPrefix` arrives
    // after the first `skip` requests of the record.
    bool waitForRequest(std::string_view targetPrefix, std::chrono::milliseconds timeout,
                        std::size_t skip = 0) const;
    void clearRequests();

    // Called for every request as it arrives, on a server thread, one call at a time.
    void setRequestObserver(std::function<void(const loopback::Request &)> observer);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The generated pages, as GBK bytes; baseUrl ends in "/". Pages of the list past its last row
// have no rows.
std::string NewestListPage(std::string_view baseUrl, const ForumOptions &options, int page = 1);
std::string ThreadPage(std::string_view baseUrl, int thread, int page, const ForumOptions &options);
std::string FramePage(std::string_view baseUrl, int thread, const ForumOptions &options);
std::string EditFramePage();
// The full reply page of a thread, with the forum's rich-text editor.
std::string FullReplyPage(std::string_view baseUrl, std::string_view thread);
std::string ReplyPostedPage(std::string_view baseUrl, std::string_view thread);
std::string NotFoundPage(std::string_view baseUrl);
// The search page (its GET form), and the results for the keyword as the form sent it
// (percent-encoded code-page bytes).
std::string SearchPage(std::string_view baseUrl);
std::string SearchResultsPage(std::string_view baseUrl, std::string_view keyword,
                              const ForumOptions &options);
std::string PopUpPage(std::string_view baseUrl);
std::string ActsPage();
std::string DownloadLoopPage(std::string_view baseUrl);

// The attachments that the demo forum serves, each as a download in its own way.
struct Attachment {
    int aid;
    // The answer's Content-Disposition ("" for none) and Content-Type, as sent.
    std::string disposition;
    std::string type;
    // The file name that a reader should be offered, in UTF-8.
    std::string fileName;
    std::size_t size;
    // Sent in pieces of this size with a pause after each, so that a download takes a while.
    std::size_t pieceSize = 0;
    std::chrono::milliseconds piecePause{0};
    // The connection is reset after this many bytes of the body (0: never).
    std::size_t resetAfter = 0;
};

//   aid 1  `filename*` in UTF-8 (RFC 5987) beside an ASCII `filename`
//   aid 2  `filename` in GBK
//   aid 3  no Content-Disposition, a type that no view shows; named by its address's last part,
//          data/attachment/forum/%E8%AF%BB%E4%B9%A6%E7%AC%94%E8%AE%B0.bin
//   aid 4  a large file sent slowly (about 20 s)
//   aid 5  a file whose connection breaks off halfway
//   aid 6  a small file of aid 4's name, sent at once
const std::vector<Attachment> &Attachments();
// An attachment's body: bytes that differ from file to file and from place to place.
std::string AttachmentBody(int aid);
// The address path, below the base address, that serves attachment `aid`.
std::string AttachmentPath(int aid);

// UTF-8 to GBK and back, through the GB18030 codec.
std::string ToGbk(std::string_view utf8);
std::string FromGbk(std::string_view gbk);

}  // namespace viewer::demo
