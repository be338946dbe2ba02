/*
 * Checks the demo forum in two ways: as pure page generators (NewestListPage, ThreadPage,
 * FramePage, ToGbk/FromGbk) whose strings are searched byte by byte, and as a running DemoForum
 * read over HTTP and HTTPS through libcurl by Fetch. The generator tests match pages against the
 * viewer's markers, row order and GBK validity. The served tests compare bodies with the
 * generators' output and check statuses, content types, redirects, the request log and the hold,
 * delay and drip controls. ServedForum starts a fresh forum for threads 900–987 before each test,
 * and waitForRequest lines the client up with the server's log before anything is asserted.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "demo_forum.h"

namespace viewer::demo {
namespace {

using namespace std::chrono_literals;

// The viewer's markers, written out here so that the pages are checked against the bytes the
// viewer looks for, not against the generator's own idea of them.
std::string StartMarker(std::string_view baseUrl) {
    return "\">\n<tr>\n<td class=\"icn\">\n<a href=\"" + std::string(baseUrl) + "thread-";
}
// "-1-1.html\" title=\"新窗口打开\" target=\"_blank\">" in GBK.
const std::string kEndMarker =
    "-1-1.html\" title=\"\xd0\xc2\xb4\xb0\xbf\xda\xb4\xf2\xbf\xaa\" target=\"_blank\">";

// Each search restarts one byte past the last hit, so overlapping hits are all counted. The
// offsets come back in ascending order, and the vector is empty when the needle never occurs.
std::vector<std::size_t> FindAll(std::string_view text, std::string_view needle) {
    std::vector<std::size_t> at;
    for (auto pos = text.find(needle); pos != std::string_view::npos;
         pos = text.find(needle, pos + 1)) {
        at.push_back(pos);
    }
    return at;
}

// Every byte of 0x80 and above must open a two-byte GBK character (no four-byte GB18030 forms).
::testing::AssertionResult IsGbk(std::string_view bytes) {
    // ASCII bytes pass alone. A lead byte must lie in 0x81–0xFE and must have a trail byte after
    // it in 0x40–0xFE other than 0x7F. For example, "\xd0\xc2" passes, while a lead byte as the
    // last byte fails.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            continue;
        }
        if (lead == 0x80 || lead == 0xff || i + 1 == bytes.size()) {
            return ::testing::AssertionFailure() << "bad lead byte at " << i;
        }
        // The pre-increment consumes the trail byte, so the loop's own ++i steps past the whole
        // pair, and a failure reports the trail's offset.
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0x40 || trail == 0x7f || trail == 0xff) {
            return ::testing::AssertionFailure() << "bad trail byte at " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

// The list as the forum's earlier generation wrote it, which the markers match byte for byte.
ForumOptions OldShape(ForumOptions options) {
    options.oldListShape = true;
    return options;
}

// One parameter row: name titles the instance and its printout, and baseUrl is both passed to the
// generator and built into the expected StartMarker.
struct ListCase {
    const char *name;
    std::string baseUrl;
    ForumOptions options;
};

// gtest calls this to print a parameter, so a failing case is shown by its name instead of a raw
// dump of its bytes.
void PrintTo(const ListCase &row, std::ostream *out) {
    *out << row.name;
}

class NewestListShape : public ::testing::TestWithParam<ListCase> {};

// Pairs the i-th start marker with the i-th end marker. Both lists are in page order, so each pair
// brackets exactly one row's thread number.
TEST_P(NewestListShape, EveryRowCarriesTheMarkersOnceNewestFirst) {
    const auto &[name, baseUrl, options] = GetParam();
    const std::string page = NewestListPage(baseUrl, options);
    const auto starts = FindAll(page, StartMarker(baseUrl));
    const auto ends = FindAll(page, kEndMarker);
    // Both ends of the range are inclusive. OneThread {42, 42} gives 1 row, ForumBelowAPath {1,
    // 12} gives 12 and LongNumbers gives 10.
    const int rows = options.newestThread - options.firstThread + 1;
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(rows));
    ASSERT_EQ(ends.size(), static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const std::size_t from = starts[row] + StartMarker(baseUrl).size();
        // Guards the substr below: an end marker found before its start would make the length wrap
        // around.
        ASSERT_LT(from, ends[row]) << "row " << row;
        // Rows run newest first. With {1, 12}, row 0 must read "12" and row 11 must read "1".
        EXPECT_EQ(page.substr(from, ends[row] - from), std::to_string(options.newestThread - row))
            << "row " << row;
    }
    EXPECT_EQ(page.find('\r'), std::string::npos) << "line feeds only";
    EXPECT_TRUE(IsGbk(page));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, NewestListShape,
    ::testing::Values(ListCase{"DefaultForum", "http://127.0.0.1:18080/", OldShape({})},
                      ListCase{"OneThread", "http://127.0.0.1:18080/", OldShape({42, 42})},
                      ListCase{"ForumBelowAPath", "http://forum.example/bbs/", OldShape({1, 12})},
                      ListCase{"LongNumbers", "http://h/", OldShape({999999990, 999999999})}),
    [](const auto &row) { return std::string(row.param.name); });

// With {900, 987} there are 987 − 900 + 1 = 88 rows. Each row starts with CRLF line breaks and a
// relative link, so StartMarker never occurs, but kEndMarker still appears once per row because it
// holds no line break or base address.
TEST(NewestListShape, TheCurrentGenerationWritesCrlfAndRelativeLinks) {
    // As NOTES of the forum show it: each row CRLF-separated, its links relative.
    const std::string page = NewestListPage("http://h/", ForumOptions{900, 987});
    const std::string rowStart = "\">\r\n<tr>\r\n<td class=\"icn\">\r\n<a href=\"thread-";
    const auto starts = FindAll(page, rowStart);
    const auto ends = FindAll(page, kEndMarker);
    ASSERT_EQ(starts.size(), 88u);
    ASSERT_EQ(ends.size(), 88u);
    for (std::size_t row = 0; row < starts.size(); ++row) {
        const std::size_t from = starts[row] + rowStart.size();
        // row is unsigned here, but it never exceeds 87, so 987 − row stays positive and reads 987
        // down to 900.
        EXPECT_EQ(page.substr(from, ends[row] - from), std::to_string(987 - row)) << row;
    }
    EXPECT_NE(page.find("<tbody id=\"normalthread_987\">\r\n<tr>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"thread-987-1-1.html\" target=\"_blank\" class=\"xst\" >"),
              std::string::npos);
    EXPECT_NE(page.find("<a class=\"lastpost\" href=\"forum.php?mod=redirect&amp;tid=987&amp;"
                        "goto=lastpost#lastpost\">"),
              std::string::npos);
    // The markers never match it, and no link is written on the base address.
    EXPECT_EQ(page.find(StartMarker("http://h/")), std::string::npos);
    EXPECT_EQ(page.find("http://h/thread-"), std::string::npos);
    EXPECT_TRUE(IsGbk(page));
}

// A first thread above the newest one (5 > 3) would give −1 rows by the formula above, so the page
// must hold no row at all.
TEST(NewestListShape, AnEmptyRangeHasNoRow) {
    const std::string page = NewestListPage("http://h/", {5, 3});
    EXPECT_EQ(page.find(StartMarker("http://h/")), std::string::npos);
    EXPECT_EQ(page.find(kEndMarker), std::string::npos);
}

// Threads 540–620 are 81 threads. At 20 rows per page, pages 1–4 are full, page 5 holds only
// thread 540, and page 6 is empty. Page n's first thread is 620 − 20·(n − 1), so page 2 starts at
// 600.
TEST(NewestListShape, PagesOfTheListLinkTheirThreadsWithTheirOwnNumber) {
    const std::string base = "http://h/";
    ForumOptions options = OldShape({540, 620});
    options.listPageRows = 20;
    struct Page {
        int number;
        int first;  // the thread in its first row
        int rows;
    };
    // number is the list page asked for, first is its top thread, and rows is how many start
    // markers that page must hold.
    for (const Page &p : {Page{1, 620, 20}, Page{2, 600, 20}, Page{5, 540, 1}, Page{6, 0, 0}}) {
        SCOPED_TRACE(p.number);
        const std::string page = NewestListPage(base, options, p.number);
        EXPECT_TRUE(IsGbk(page));
        EXPECT_EQ(FindAll(page, StartMarker(base)).size(), static_cast<std::size_t>(p.rows));
        // Only the first page's links end as the viewer's end marker does.
        EXPECT_EQ(FindAll(page, kEndMarker).size(), p.number == 1 ? 20u : 0u);
        if (p.rows > 0) {
            const std::string firstLink = StartMarker(base) + std::to_string(p.first) + "-1-" +
                                          std::to_string(p.number) + ".html\"";
            // The first start marker on the page must be this exact link, which checks both the
            // top thread and the page number written into its links.
            EXPECT_EQ(page.find(StartMarker(base)), page.find(firstLink));
        }
        const std::string next =
            base + "forum.php?mod=guide&amp;view=new&amp;page=" + std::to_string(p.number + 1);
        // Only pages 1–4 link a next page. Page 5, the last page with rows, and page 6, which is
        // past the end, have no "nxt" link.
        EXPECT_EQ(page.find(next + "\" class=\"nxt\"") != std::string::npos, p.number < 5);
    }
    // Without pages, the first page has every row and no pager.
    EXPECT_EQ(NewestListPage(base, ForumOptions{540, 620}).find("page=2"), std::string::npos);
}

// With listMarkers off, neither marker may appear, yet each of the 88 rows still carries an
// absolute link with class "xst".
TEST(NewestListShape, WithoutMarkersTheRowsStillLinkTheirThreads) {
    const std::string base = "http://h/";
    ForumOptions options = OldShape({900, 987});
    options.listMarkers = false;
    const std::string page = NewestListPage(base, options);
    EXPECT_EQ(page.find(StartMarker(base)), std::string::npos);
    EXPECT_EQ(page.find(kEndMarker), std::string::npos);
    EXPECT_EQ(FindAll(page, "\" class=\"xst\"").size(), 88u);
    EXPECT_NE(page.find(base + "thread-987-1-1.html\" class=\"xst\""), std::string::npos);
}

TEST(Pages, AreGbkNotUtf8) {
    // "最新发表" in GBK; the same words in UTF-8 must not be there.
    const std::string page = NewestListPage("http://h/", {});
    // The GBK bytes for the heading must be present, and the UTF-8 encoding of its first two
    // characters must be absent.
    EXPECT_NE(page.find("\xd7\xee\xd0\xc2\xb7\xa2\xb1\xed"), std::string::npos);
    EXPECT_EQ(page.find("\xe6\x9c\x80\xe6\x96\xb0"), std::string::npos);
    // A round trip from UTF-8 through GBK and back must return the source unchanged, ASCII
    // included.
    EXPECT_EQ(FromGbk(ToGbk("最新发表 ok")), "最新发表 ok");
}

// present and absent hold suffixes that are appended to the base address before the search, so
// each one checks an absolute link.
struct ThreadCase {
    const char *name;
    int thread;
    int page;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

void PrintTo(const ThreadCase &row, std::ostream *out) {
    *out << row.name;
}

class ThreadPages : public ::testing::TestWithParam<ThreadCase> {};

// These checks hold for every thread page: GBK bytes, LF line endings only, a gbk charset
// declaration, and no text that looks like a list row.
TEST_P(ThreadPages, LinkAsAForumDoes) {
    const auto &c = GetParam();
    const std::string base = "http://127.0.0.1:18080/";
    const std::string page = ThreadPage(base, c.thread, c.page, ForumOptions{900, 987});
    EXPECT_TRUE(IsGbk(page));
    EXPECT_EQ(page.find('\r'), std::string::npos);
    EXPECT_NE(page.find("charset=gbk"), std::string::npos);
    // A thread page never looks like a row of the newest-threads list.
    EXPECT_EQ(page.find(StartMarker(base)), std::string::npos);
    for (const auto &text : c.present) {
        EXPECT_NE(page.find(base + text), std::string::npos) << text;
    }
    for (const auto &text : c.absent) {
        EXPECT_EQ(page.find(base + text), std::string::npos) << text;
    }
}

// Middle (950) links both neighbours, its own second page, its frame, the newest list and a reply.
// The newest thread, 987, has no link to 988, and the first thread, 900, has no link to 899,
// because both lie outside 900–987. SecondPage links back to page 1.
INSTANTIATE_TEST_SUITE_P(
    Pages, ThreadPages,
    ::testing::Values(
        ThreadCase{
            "Middle",
            950,
            1,
            {"thread-949-1-1.html\"", "thread-951-1-1.html\" target=\"_blank\"",
             "thread-950-2-1.html\"", "frame-950.html\"", "forum.php?mod=guide&amp;view=new\"",
             "forum.php?mod=post&amp;action=reply&amp;tid=950\""},
            {}},
        ThreadCase{"Newest", 987, 1, {"thread-986-1-1.html\""}, {"thread-988-1-1.html"}},
        ThreadCase{"First", 900, 1, {"thread-901-1-1.html\""}, {"thread-899-1-1.html"}},
        ThreadCase{"SecondPage", 950, 2, {"thread-950-1-1.html\"", "frame-950.html\""}, {}}),
    [](const auto &row) { return std::string(row.param.name); });

// The frame of thread 950 is expected to link 948 and 952, each with target _blank.
TEST(FramePages, LinkNeighboursInANewWindow) {
    const std::string page = FramePage("http://h/", 950, ForumOptions{900, 987});
    EXPECT_TRUE(IsGbk(page));
    EXPECT_NE(page.find("http://h/thread-948-1-1.html\" target=\"_blank\""), std::string::npos);
    EXPECT_NE(page.find("http://h/thread-952-1-1.html\" target=\"_blank\""), std::string::npos);
}

// The served forum, read with a plain HTTP client.
struct Answer {
    // Stays 0 whenever no complete response was received, either because curl could not start or
    // because the transfer failed or timed out.
    long status = 0;
    std::string contentType;
    std::string body;
    std::string location;  // where a redirect points
};

// libcurl write callback: appends each chunk to the std::string passed as WRITEDATA. Returning any
// count other than size·count would make libcurl abort the transfer.
std::size_t Collect(char *data, std::size_t size, std::size_t count, void *out) {
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

// What arrived within timeoutMs; a fetch cut short by it has status 0.
Answer Fetch(const std::string &url, const std::string *postBody = nullptr,
             long timeoutMs = 10000) {
    // The unique_ptr calls curl_easy_cleanup on every return path. If curl_easy_init fails, an
    // empty Answer with status 0 comes back.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    Answer answer;
    if (!curl) {
        return answer;
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    // When the timeout fires, curl_easy_perform fails and status stays 0, but the body keeps the
    // bytes that had already arrived. The drip and mid-page tests depend on that partial body.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    if (postBody) {
        // Setting POSTFIELDS turns the request into a POST. The explicit size sends the body by
        // length, so any byte in it is sent as is.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, postBody->c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    if (curl_easy_perform(curl.get()) != CURLE_OK) {
        return answer;
    }
    // FOLLOWLOCATION is not set, so redirects are not followed: the 301 or 302 status itself is
    // returned, and REDIRECT_URL reports its target.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    char *type = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type);
    // libcurl gives null when the response had no Content-Type header, so the field is then left
    // empty.
    answer.contentType = type ? type : "";
    char *location = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
    answer.location = location ? location : "";
    return answer;
}

// Each test gets its own forum for threads 900–987. SetUp fails the test if start() fails. Url
// simply appends the path, so it relies on baseUrl() ending in '/'.
class ServedForum : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_forum.start()); }
    std::string Url(std::string_view path) const { return m_forum.baseUrl() + std::string(path); }

    DemoForum m_forum{ForumOptions{900, 987}};
};

// 404 answers are also GBK HTML pages. Thread 950 has only two pages, so page 3 is 404. The
// trailing list-page part must be at least 1: "-1-0" is 404, while "-1-2" and "-2-7" are served. A
// GET to the suggestion address gets 405 in plain text.
TEST_F(ServedForum, AnswersItsAddresses) {
    struct Row {
        const char *path;
        long status;
        const char *contentType;
    };
    const Row rows[] = {
        {"forum.php?mod=guide&view=new", 200, "text/html; charset=gbk"},
        {"thread-987-1-1.html", 200, "text/html; charset=gbk"},
        {"thread-900-2-1.html", 200, "text/html; charset=gbk"},
        {"frame-950.html", 200, "text/html; charset=gbk"},
        {"thread-988-1-1.html", 404, "text/html; charset=gbk"},
        {"thread-899-1-1.html", 404, "text/html; charset=gbk"},
        {"thread-950-3-1.html", 404, "text/html; charset=gbk"},
        {"thread-950-1-2.html", 200, "text/html; charset=gbk"},
        {"thread-950-2-7.html", 200, "text/html; charset=gbk"},
        {"thread-950-1-0.html", 404, "text/html; charset=gbk"},
        {"thread-950-1.html", 404, "text/html; charset=gbk"},
        {"forum.php?mod=guide&view=new&page=2", 200, "text/html; charset=gbk"},
        {"thread--1-1-1.html", 404, "text/html; charset=gbk"},
        {"thread-1-1.html", 404, "text/html; charset=gbk"},
        {"favicon.ico", 404, "text/html; charset=gbk"},
        {"qq.txt", 405, "text/plain"},
    };
    for (const auto &row : rows) {
        const Answer answer = Fetch(Url(row.path));
        EXPECT_EQ(answer.status, row.status) << row.path;
        EXPECT_EQ(answer.contentType, row.contentType) << row.path;
        EXPECT_FALSE(answer.body.empty()) << row.path;
        EXPECT_TRUE(IsGbk(answer.body)) << row.path;
    }
    // The served thread page must equal the generator's output byte for byte.
    EXPECT_EQ(Fetch(Url("thread-987-1-1.html")).body,
              ThreadPage(m_forum.baseUrl(), 987, 1, ForumOptions{900, 987}));
}

// Query parameters may come in any order, and unknown ones such as highlight or extra are ignored.
// A tid outside the range, a tid that is not a number, or a third page all give 404.
TEST_F(ServedForum, ShowsThreadsAtTheirQueryAddresses) {
    const ForumOptions options{900, 987};
    struct Row {
        const char *path;
        long status;
        int thread;  // the page served, when 200
        int page;
    };
    const Row rows[] = {
        {"forum.php?mod=viewthread&tid=950", 200, 950, 1},
        {"forum.php?mod=viewthread&tid=950&highlight=%C4%E3", 200, 950, 1},
        {"forum.php?tid=951&extra=page%3D1&mod=viewthread&page=2", 200, 951, 2},
        {"forum.php?mod=viewthread&tid=952&page=2#pid9524", 200, 952, 2},
        {"forum.php?mod=viewthread&tid=988", 404, 0, 0},
        {"forum.php?mod=viewthread&tid=abc", 404, 0, 0},
        {"forum.php?mod=viewthread&tid=950&page=3", 404, 0, 0},
    };
    for (const Row &row : rows) {
        const Answer answer = Fetch(Url(row.path));
        EXPECT_EQ(answer.status, row.status) << row.path;
        if (row.status == 200) {
            EXPECT_EQ(answer.body, ThreadPage(m_forum.baseUrl(), row.thread, row.page, options))
                << row.path;
        }
    }
    // The last post's link lands on the thread's second page, at its post.
    const Answer last = Fetch(Url("forum.php?mod=redirect&tid=953&goto=lastpost"));
    // The last-post link answers with a 302 and does not serve the page itself.
    EXPECT_EQ(last.status, 302);
    EXPECT_EQ(last.location, Url("forum.php?mod=viewthread&tid=953&page=2#pid9534"));
    EXPECT_EQ(Fetch(Url("forum.php?mod=redirect&tid=988&goto=lastpost")).status, 404);
}

// The search box posts, and the server redirects with a 302 to a results address that carries the
// search text in kw, still in the same percent-encoding.
TEST_F(ServedForum, SearchesByPostAndByGetAndLinksItsResultsByTid) {
    // The box at the top of every page posts, and asks for a new window.
    const std::string thread = ThreadPage(m_forum.baseUrl(), 950, 1, ForumOptions{900, 987});
    EXPECT_NE(thread.find("<form id=\"scbar_form\" method=\"post\" autocomplete=\"off\" "
                          "action=\"search.php?searchsubmit=yes\" target=\"_blank\">"),
              std::string::npos);
    const std::string body = "mod=forum&srchtxt=%C4%E3+ok&searchsubmit=true";
    const Answer posted = Fetch(Url("search.php?searchsubmit=yes"), &body);
    EXPECT_EQ(posted.status, 302);
    const std::string results = Url(
        "search.php?mod=forum&searchid=1&orderby=lastpost&ascdesc=desc&searchsubmit=yes&kw=%C4%E3+"
        "ok");
    EXPECT_EQ(posted.location, results);
    // Waits until the server's log holds the post before back() is read, so the body check does
    // not race the server.
    ASSERT_TRUE(m_forum.waitForRequest("/search.php?searchsubmit=yes", 5s));
    EXPECT_EQ(m_forum.requests().back().body, body);

    // The search page's form sends by GET, to the same results.
    const Answer page = Fetch(Url("search.php"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<form id=\"searchform\" method=\"get\" action=\"search.php\" "
                             "target=\"_blank\">"),
              std::string::npos);
    // A GET search with the same text must redirect to the same results address as the POST.
    const Answer got = Fetch(Url("search.php?mod=forum&srchtxt=%C4%E3+ok&searchsubmit=yes"));
    EXPECT_EQ(got.status, 302);
    EXPECT_EQ(got.location, results);

    const Answer shown = Fetch(results);
    EXPECT_EQ(shown.status, 200);
    EXPECT_TRUE(IsGbk(shown.body));
    // The keyword is compared in GBK, so the results page must show the decoded search text in
    // GBK.
    EXPECT_NE(shown.body.find(ToGbk("<b id=\"keyword\">你 ok</b>")), std::string::npos);
    // Only the three newest threads (987, 986 and 985) are expected among the results, and 984
    // must be missing.
    for (int tid : {987, 986, 985})
        EXPECT_NE(
            shown.body.find("<a href=\"forum.php?mod=viewthread&amp;tid=" + std::to_string(tid) +
                            "&amp;highlight=%C4%E3%20ok\" target=\"_blank\">"),
            std::string::npos)
            << tid;
    EXPECT_EQ(shown.body.find("tid=984"), std::string::npos);
}

// The popup page is expected to hold script that opens a thread window and submits a form without
// any user action.
TEST_F(ServedForum, ServesAPageThatAsksForWindowsByItself) {
    const Answer answer = Fetch(Url("popup.html"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("window.open('thread-950-1-1.html')"), std::string::npos);
    EXPECT_NE(answer.body.find("requestSubmit()"), std::string::npos);
}

// A POST to the suggestion address is answered "ok" and logged with its method and raw body. The
// fixture's forum is fresh, so the log holds exactly this one request. clearRequests then empties
// the log.
TEST_F(ServedForum, TakesASuggestionAndRecordsIt) {
    const std::string body = "title=a&b=c&content=\xce\xca\xcc\xe2";  // 问题 in GBK
    const Answer answer = Fetch(Url("qq.txt"), &body);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ok");
    ASSERT_TRUE(m_forum.waitForRequest("/qq.txt", 5s));
    const auto requests = m_forum.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    m_forum.clearRequests();
    EXPECT_TRUE(m_forum.requests().empty());
}

// Each row sets the forum's answer before posting. The row named closed expects status 0, meaning
// no response reached the client.
TEST_F(ServedForum, AnswersSuggestionsAsSet) {
    struct Row {
        const char *name;
        FeedbackAnswer set;
        long status;  // 0: no answer at all
        const char *body;
    };
    const Row rows[] = {
        {"error page", {404, "<html>not found</html>", 0ms, false}, 404, "<html>not found</html>"},
        {"empty", {200, "", 0ms, false}, 200, ""},
        {"late", {200, "ok", 400ms, false}, 200, "ok"},
        {"closed", {200, "ok", 0ms, true}, 0, ""},
    };
    const std::string body = "title=&content=";
    for (const auto &row : rows) {
        m_forum.setFeedbackAnswer(row.set);
        const auto started = std::chrono::steady_clock::now();
        const Answer answer = Fetch(Url("qq.txt"), &body);
        // The time until the answer must be at least the delay set for that row, for example 400
        // ms for the "late" row.
        EXPECT_GE(std::chrono::steady_clock::now() - started, row.set.delay) << row.name;
        EXPECT_EQ(answer.status, row.status) << row.name;
        EXPECT_EQ(answer.body, row.body) << row.name;
    }
    // Every post is logged, including the one that got no answer, so the log holds one entry per
    // row.
    EXPECT_EQ(m_forum.requests().size(), std::size(rows));
}

// The forum over TLS, with an authority made for this test and trusted by this client alone.
TEST(TlsForum, ServesTlsAndSendsPlainRequestsToHttps) {
    // The process id in the directory name keeps concurrent runs from sharing the same files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("viewer-forum-ca-" + std::to_string(::getpid()));
    const std::string make =
        std::string(VIEWER_MAKE_TEST_CA) + " '" + dir.string() + "' >/dev/null";
    // std::system returns 0 only when the script exited with success. Its output is discarded.
    ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make the test's authority";
    // Its destructor removes the directory on every later exit from the test, including failed
    // ASSERTs.
    const struct RemovedAtEnd {
        std::filesystem::path dir;
        ~RemovedAtEnd() { std::filesystem::remove_all(dir); }
    } removedAtEnd{dir};

    DemoForum forum{ForumOptions{900, 987}};
    // serveTls reports failure for a certificate path that does not exist. It then succeeds with
    // the real files.
    ASSERT_FALSE(
        forum.serveTls((dir / "missing.pem").string(), (dir / "server.key").string(), true));
    ASSERT_TRUE(forum.serveTls((dir / "server.pem").string(), (dir / "server.key").string(), true));
    ASSERT_TRUE(forum.start());
    const std::string hostPort = "127.0.0.1:" + std::to_string(forum.port());

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    ASSERT_TRUE(curl);
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
    // Only this handle trusts the test authority, through CAINFO, so the HTTPS check below fails
    // unless the server presents that chain.
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, (dir / "ca.pem").c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);

    // A plain HTTP request to the same port must get a 301 to the https form of the same path and
    // query.
    const std::string plain = "http://" + hostPort + "/thread-987-1-1.html?x=1";
    curl_easy_setopt(curl.get(), CURLOPT_URL, plain.c_str());
    ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK);
    long status = 0;
    char *location = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
    EXPECT_EQ(status, 301);
    EXPECT_EQ(std::string(location ? location : ""),
              "https://" + hostPort + "/thread-987-1-1.html?x=1");

    // The write callback appends, so the first response's body must be cleared before the same
    // handle is reused.
    body.clear();
    const std::string secure = "https://" + hostPort + "/thread-987-1-1.html";
    curl_easy_setopt(curl.get(), CURLOPT_URL, secure.c_str());
    ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK);
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, ThreadPage(forum.baseUrl(), 987, 1, ForumOptions{900, 987}));

    const auto requests = forum.requests();
    // The log marks the first request as plain and the second as TLS.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].tls);
    EXPECT_TRUE(requests[1].tls);
}

// The path is matched as a prefix, so "/thread-950" matches the fetched page. With a skip of 1,
// the only matching request is passed over, so the wait times out.
TEST_F(ServedForum, WaitForRequestLooksOnlyPastSkip) {
    Fetch(Url("thread-950-1-1.html"));
    EXPECT_TRUE(m_forum.waitForRequest("/thread-950", 5s));
    EXPECT_FALSE(m_forum.waitForRequest("/thread-950", 50ms, 1));
    EXPECT_FALSE(m_forum.waitForRequest("/thread-951", 50ms));
}

// The held list fetch runs on another thread. waitForRequest makes sure the server already holds
// it before other pages are tried and before the 300 ms check.
TEST_F(ServedForum, HoldsTheNewestListUntilReleased) {
    m_forum.holdNewestList(true);
    auto answer = std::async(std::launch::async,
                             [this] { return Fetch(Url("forum.php?mod=guide&view=new")); });
    ASSERT_TRUE(m_forum.waitForRequest("/forum.php", 5s));
    // Other pages are served meanwhile.
    EXPECT_EQ(Fetch(Url("thread-950-1-1.html")).status, 200);
    EXPECT_EQ(answer.wait_for(300ms), std::future_status::timeout);
    m_forum.holdNewestList(false);
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get().status, 200);
}

// BeforeAnswer holds thread pages while the frame and the list are still served. Switching to
// MidPage releases the held request with the whole page, but a new request then gets only a prefix
// and hangs until its 1000 ms timeout. None restores whole answers.
TEST_F(ServedForum, HoldsThreadPagesBackOrCutsThemShort) {
    const std::string whole = ThreadPage(m_forum.baseUrl(), 950, 1, ForumOptions{900, 987});
    m_forum.holdThreadPages(ThreadHold::BeforeAnswer);
    auto held =
        std::async(std::launch::async, [this] { return Fetch(Url("thread-950-1-1.html")); });
    ASSERT_TRUE(m_forum.waitForRequest("/thread-950", 5s));
    // The thread's frame and the list are served meanwhile.
    EXPECT_EQ(Fetch(Url("frame-950.html")).status, 200);
    EXPECT_EQ(Fetch(Url("forum.php?mod=guide&view=new")).status, 200);
    EXPECT_EQ(held.wait_for(300ms), std::future_status::timeout);

    m_forum.holdThreadPages(ThreadHold::MidPage);
    ASSERT_EQ(held.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(held.get().body, whole) << "a request held before the cut is answered whole";
    const Answer cut = Fetch(Url("thread-950-1-1.html"), nullptr, 1000);
    EXPECT_EQ(cut.status, 0) << "the rest of the page never came";
    EXPECT_GT(cut.body.size(), 0u);
    EXPECT_LT(cut.body.size(), whole.size());
    EXPECT_EQ(cut.body, whole.substr(0, cut.body.size()));

    m_forum.holdThreadPages(ThreadHold::None);
    EXPECT_EQ(Fetch(Url("thread-950-1-1.html")).body, whole);
}

// At one byte per 10 ms, the 500 ms timeout allows at most 500 / 10 = 50 bytes, and those bytes
// must be a prefix of the real list. Thread pages are not dripped, so they arrive within 2 s.
TEST(DemoForumLifetime, DripsTheNewestListAByteAtATime) {
    ForumOptions options{42, 42};
    options.listDrip = 10ms;
    DemoForum forum(options);
    ASSERT_TRUE(forum.start());
    // Within half a second at most 50 bytes can have come, and the list is thousands long.
    const Answer list = Fetch(forum.baseUrl() + "forum.php?mod=guide&view=new", nullptr, 500);
    const std::string whole = NewestListPage(forum.baseUrl(), options);
    EXPECT_GT(list.body.size(), 0u);
    EXPECT_LE(list.body.size(), 50u);
    EXPECT_EQ(list.body, whole.substr(0, list.body.size()));
    // Threads come at once.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(forum.baseUrl() + "thread-42-1-1.html").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    forum.stop();
}

// A replacement list is served verbatim, and setting an empty string brings back the generated
// list.
TEST_F(ServedForum, ServesAReplacedNewestListAndRestoresIt) {
    m_forum.setNewestListPage("no rows here");
    EXPECT_EQ(Fetch(Url("forum.php?mod=guide&view=new")).body, "no rows here");
    m_forum.setNewestListPage("");
    EXPECT_EQ(Fetch(Url("forum.php?mod=guide&view=new")).body,
              NewestListPage(m_forum.baseUrl(), ForumOptions{900, 987}));
}

// Only checks that stop() lets the held fetch finish, whatever status it ends with.
TEST(DemoForumLifetime, StopReleasesAHeldRequest) {
    DemoForum forum;
    ASSERT_TRUE(forum.start());
    forum.holdNewestList(true);
    const std::string url = forum.baseUrl() + "forum.php?mod=guide&view=new";
    auto answer = std::async(std::launch::async, [url] { return Fetch(url); });
    ASSERT_TRUE(forum.waitForRequest("/forum.php", 5s));
    forum.stop();
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
}

// The list must take at least the 250 ms delay and then arrive whole.
TEST(DemoForumLifetime, HoldsTheNewestListBackByItsDelay) {
    ForumOptions options;
    options.listDelay = 250ms;
    DemoForum forum(options);
    ASSERT_TRUE(forum.start());
    const auto started = std::chrono::steady_clock::now();
    const Answer list = Fetch(forum.baseUrl() + "forum.php?mod=guide&view=new");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    EXPECT_EQ(list.body, NewestListPage(forum.baseUrl(), options));
}

// A 60 s list delay must not block other pages, and stop() must end the waiting fetch long before
// the delay runs out.
TEST(DemoForumLifetime, OtherPagesAreServedDuringTheListDelayAndStopEndsIt) {
    ForumOptions options;
    options.listDelay = 60s;
    DemoForum forum(options);
    ASSERT_TRUE(forum.start());
    const std::string url = forum.baseUrl() + "forum.php?mod=guide&view=new";
    auto answer = std::async(std::launch::async, [url] { return Fetch(url); });
    ASSERT_TRUE(forum.waitForRequest("/forum.php", 5s));
    EXPECT_EQ(Fetch(forum.baseUrl() + "thread-950-1-1.html").status, 200);
    EXPECT_EQ(answer.wait_for(0ms), std::future_status::timeout);
    forum.stop();
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
}

// setBaseUrl is called before start(). The forum then serves under /bbs/ on its real port, while
// its links use the given base address. The root path gives 404, and the suggestion address works
// under /bbs/.
TEST(DemoForumLifetime, ServesBelowThePathOfItsBaseAddress) {
    DemoForum forum;
    forum.setBaseUrl("http://localhost:18080/bbs/");
    ASSERT_TRUE(forum.start());
    EXPECT_EQ(forum.baseUrl(), "http://localhost:18080/bbs/");
    const std::string root = "http://127.0.0.1:" + std::to_string(forum.port()) + "/";
    const Answer thread = Fetch(root + "bbs/thread-987-1-1.html");
    EXPECT_EQ(thread.status, 200);
    EXPECT_NE(thread.body.find("http://localhost:18080/bbs/thread-986-1-1.html"),
              std::string::npos);
    EXPECT_EQ(Fetch(root + "thread-987-1-1.html").status, 404);
    const std::string body = "title=&content=";
    EXPECT_EQ(Fetch(root + "qq.txt", &body).body, "ok");
}

}  // namespace
}  // namespace viewer::demo
