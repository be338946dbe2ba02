#include "navigation/newest_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fake_browser_view.h"
#include "http/page_fetcher.h"
#include "loopback_server.h"
#include "navigation/thread_navigator.h"

namespace viewer {
namespace {

using namespace std::chrono_literals;
using testing::FakeBrowserView;

// One row of the newest-threads list as the forum writes it.
std::string Row(std::string_view number) {
    return GuideStartMarker() + std::string(number) + std::string(GuideEndMarker()) +
           "\xd6\xf7\xcc\xe2</a></td>\n</tr>";
}

class NewestThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedBase = std::string(ForumBaseUrl());
        ASSERT_TRUE(m_server.start());
        OverrideForumBaseUrlForTesting(m_server.url("/"));
        CurrentThread = "555";
        GuidePageHtml = "old page";
    }
    void TearDown() override {
        SetEventPump({});
        m_server.stop();
        OverrideForumBaseUrlForTesting(m_savedBase);
        CurrentThread.clear();
        GuidePageHtml.clear();
    }

    // The answers to the list requests, in order; the last one repeats.
    std::vector<std::string> m_pages{""};
    std::atomic<int> m_answered{0};
    // Runs on the server's thread as each request is answered.
    std::function<void()> m_onAnswer;
    loopback::LoopbackServer m_server{[this](const loopback::Request &) {
        if (m_onAnswer)
            m_onAnswer();
        const int i = m_answered++;
        const std::string &page = m_pages[std::min<std::size_t>(i, m_pages.size() - 1)];
        return loopback::Reply::Http(200, page, "Content-Type: text/html; charset=gbk\r\n");
    }};
    FakeBrowserView m_view;

private:
    std::string m_savedBase;
};

TEST(GuideMarkers, HaveTheirFixedShapes) {
    EXPECT_EQ(GuideEndMarker().size(), 46u);
    EXPECT_EQ(GuideEndMarker(),
              "-1-1.html\" title=\"\xd0\xc2\xb4\xb0\xbf\xda\xb4\xf2\xbf\xaa\" target=\"_blank\">");
    const std::string start = GuideStartMarker();
    EXPECT_EQ(start.size(), 34u + ThreadUrlPrefix().size());
    EXPECT_EQ(start, "\">\n<tr>\n<td class=\"icn\">\n<a href=\"" + std::string(ThreadUrlPrefix()));
}

struct PageCase {
    const char *name;
    std::string page;  // "@" stands for GuideStartMarker, "#" for GuideEndMarker
    std::string expected;
};

std::string Expand(const std::string &pattern) {
    std::string out;
    for (char c : pattern) {
        if (c == '@')
            out += GuideStartMarker();
        else if (c == '#')
            out += GuideEndMarker();
        else
            out += c;
    }
    return out;
}

class NewestPageTest : public NewestThreadTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(NewestPageTest, StoresTheFirstNumberAndOpensItsThread) {
    const PageCase &c = GetParam();
    m_pages = {Expand(c.page)};
    ShowNewestThread(m_view);
    EXPECT_EQ(GuidePageHtml, Expand(c.page));
    EXPECT_EQ(CurrentThread, Expand(c.expected));
    // Without a number the view shows the list rather than an address that names nothing.
    EXPECT_EQ(m_view.navigations,
              std::vector<std::string>{c.expected.empty() ? NewestListUrl()
                                                          : ThreadUrl(Expand(c.expected))});
}

INSTANTIATE_TEST_SUITE_P(
    Pages, NewestPageTest,
    ::testing::Values(
        PageCase{"one_row", "<table><tbody id=\"x@987#t</a>", "987"},
        PageCase{"first_of_several_rows", "<p>@987#a</a>@986#b</a>@12#", "987"},
        PageCase{"empty_page", "", ""},
        PageCase{"end_marker_only_later", "@987\">x</a> <a @986#", "987\">x</a> <a @986"},
        // The rest of the end marker is no part of the row that the tolerant reading needs.
        PageCase{"no_end_marker", "@987-1-1.html\">", "987"},
        PageCase{"no_end_marker_nor_number_end", "@987.html\">", ""},
        PageCase{"cut_inside_the_number", "<table>@98", ""},
        PageCase{"maintenance_page", "<html><body>\xce\xac\xbb\xa4\xd6\xd0</body></html>", ""},
        PageCase{"end_before_start", "987#@", ""},
        // The markers' own rows win over an earlier row that only the tolerant reading takes.
        PageCase{"marker_row_after_a_crlf_row",
                 "\">\r\n<tr>\r\n<td class=\"icn\">\r\n<a href=\"thread-5#@987#", "987"},
        PageCase{"crlf_rows", "\">\r\n<tr>\r\n<td class=\"icn\">\r\n<a href=\"thread-987#", "987"}),
    [](const ::testing::TestParamInfo<PageCase> &row) { return std::string(row.param.name); });

// A row of the list as the forum's pages write it: `eol` between the tags, the link's address
// starting with `link` ("@" for the forum's base address), then `number` and `tail`.
std::string RowShaped(std::string_view eol, std::string_view link, std::string_view number,
                      std::string_view tail =
                          "-1-1.html\" title=\"\xd0\xc2\xb4\xb0\xbf\xda\xb4\xf2\xbf\xaa\" "
                          "target=\"_blank\">") {
    std::string row = "<tbody id=\"normalthread_1\">";
    for (std::string_view tag : {"<tr>", "<td class=\"icn\">", "<a href=\""}) {
        row += eol;
        row += tag;
    }
    row += link;
    row += number;
    row += tail;
    row += eol;
    return row;
}

struct RowCase {
    const char *name;
    std::string page;
    std::string expected;  // "" when no row gives a number: the list is shown
};

class TolerantRowTest : public NewestThreadTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(TolerantRowTest, ReadsTheRowsThatTheMarkersCannotMatch) {
    const RowCase &c = GetParam();
    // "@" stands for the forum's base address and "thread-", which the test sets.
    std::string page;
    for (char ch : c.page)
        page += ch == '@' ? std::string(ThreadUrlPrefix()) : std::string(1, ch);
    m_pages = {page};
    ShowNewestThread(m_view);
    EXPECT_EQ(CurrentThread, c.expected);
    EXPECT_EQ(
        m_view.navigations,
        std::vector<std::string>{c.expected.empty() ? NewestListUrl() : ThreadUrl(c.expected)});
    // Read from the one download, with no request of its own.
    EXPECT_EQ(m_server.requests().size(), 1u);
}

std::string Crlf(std::string_view link, std::string_view number) {
    return RowShaped("\r\n", link, number);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TolerantRowTest,
    ::testing::Values(
        // The markers' own shape: LF and the full address.
        RowCase{"lf_full_address", RowShaped("\n", "@", "987"), "987"},
        // The forum's current shape: CRLF and a relative link.
        RowCase{"crlf_relative", Crlf("thread-", "2"), "2"},
        RowCase{"crlf_from_the_root", Crlf("/thread-", "31"), "31"},
        RowCase{"crlf_full_address", Crlf("@", "987"), "987"},
        RowCase{"lf_relative", RowShaped("\n", "thread-", "44"), "44"},
        RowCase{"line_ends_mixed",
                "\">\r\n<tr>\n<td class=\"icn\">\r\n<a href=\"thread-7-1-1.html\"", "7"},
        RowCase{"first_of_several", Crlf("thread-", "12") + Crlf("thread-", "11"), "12"},
        // Only the number's end is needed after the digits; the link's attributes may differ.
        RowCase{"other_attributes",
                RowShaped("\r\n", "thread-", "9", "-1-1.html\" target=\"_blank\">"), "9"},
        // A row whose link holds no number names no thread: the next row that does counts.
        RowCase{"row_without_digits_then_a_row", Crlf("thread-", "") + Crlf("thread-", "8"), "8"},
        RowCase{"row_without_digits", Crlf("thread-", ""), ""},
        RowCase{"row_with_letters", Crlf("thread-", "abc"), ""},
        RowCase{"digits_then_letters", Crlf("thread-", "12abc"), ""},
        RowCase{"other_page_of_a_thread", RowShaped("\r\n", "thread-", "5", "-2-1.html\">"), ""},
        RowCase{"other_host", Crlf("http://other.example/thread-", "6"), ""},
        RowCase{"another_tag_between",
                "\">\r\n<tr>\r\n<td>\r\n<td class=\"icn\">\r\n<a href=\"thread-6-1-1.html\"", ""},
        RowCase{"blank_before_line_end",
                "\"> \r\n<tr>\r\n<td class=\"icn\">\r\n<a href=\"thread-6-1-1.html\"", ""},
        RowCase{"cut_inside_the_number",
                "<table>\">\r\n<tr>\r\n<td class=\"icn\">\r\n<a href=\"thread-98", ""}),
    [](const ::testing::TestParamInfo<RowCase> &row) { return std::string(row.param.name); });

TEST_F(NewestThreadTest, SendsOneGetForTheNewestList) {
    m_pages = {Row("987")};
    ShowNewestThread(m_view);
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/forum.php?mod=guide&view=new");
}

TEST_F(NewestThreadTest, FailedDownloadOpensTheNewestList) {
    m_server.stop();
    ShowNewestThread(m_view);
    EXPECT_EQ(GuidePageHtml, "");
    EXPECT_EQ(CurrentThread, "");
    EXPECT_EQ(m_view.navigations, std::vector<std::string>{NewestListUrl()});
}

TEST_F(NewestThreadTest, AtStartUpTheViewIsMadeOnceAfterTheRequestAndTheThreadOpensInIt) {
    struct Case {
        const char *name;
        bool forumUp;
        std::string expected;
    };
    for (const Case &c : {Case{"forum answers", true, "987"}, Case{"forum down", false, ""}}) {
        SCOPED_TRACE(c.name);
        m_pages = {Row("987")};
        if (!c.forumUp)
            m_server.stop();
        FakeBrowserView view;
        int made = 0;
        bool requestBeforeView = false;
        ShowNewestThread([&]() -> BrowserView & {
            ++made;
            requestBeforeView = !c.forumUp || m_server.waitForRequests(1, 10s);
            return view;
        });
        EXPECT_EQ(made, 1);
        EXPECT_TRUE(requestBeforeView);
        EXPECT_EQ(CurrentThread, c.expected);
        EXPECT_EQ(view.navigations,
                  std::vector<std::string>{c.forumUp ? ThreadUrl(c.expected) : NewestListUrl()});
    }
}

TEST_F(NewestThreadTest, AnswerThatIsNoLongerWantedMovesNothing) {
    // The reader took the view over while the start-up's discovery ran: its answer, a number or
    // none, leaves the view, the number and the stored page as they were.
    for (const std::string &page : {Row("987"), std::string("<html></html>")}) {
        SCOPED_TRACE(page);
        m_pages = {page};
        FakeBrowserView view;
        int asked = 0;
        ShowNewestThread([&]() -> BrowserView & { return view; },
                         [&] {
                             ++asked;
                             return false;
                         });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(CurrentThread, "555");
        EXPECT_EQ(GuidePageHtml, "old page");
        EXPECT_TRUE(view.navigations.empty());
    }
}

TEST_F(NewestThreadTest, OuterRunOfNestedDiscoveriesDecides) {
    m_pages = {Row("987"), Row("555")};
    bool nested = false;
    SetEventPump([&](auto) {
        // Once the outer request has its answer, a second discovery runs to its end inside it.
        if (nested || m_server.requests().size() != 1)
            return;
        nested = true;
        ShowNewestThread(m_view);
        EXPECT_EQ(CurrentThread, "555");
    });
    ShowNewestThread(m_view);
    EXPECT_TRUE(nested);
    EXPECT_EQ(CurrentThread, "987");
    EXPECT_EQ(m_view.navigations, (std::vector<std::string>{ThreadUrl("555"), ThreadUrl("987")}));
}

struct JumpCase {
    const char *name;
    bool confirm;
    std::string typed;
    std::string expected;
    std::string listRow = "987";  // the number in the list's row; "" sends a list without rows
};

class JumpTest : public NewestThreadTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(JumpTest, OpensTheConfirmedTextOrTheNewestThread) {
    const JumpCase &c = GetParam();
    m_pages = {c.listRow.empty() ? "<html><body>no rows</body></html>" : Row(c.listRow)};
    CurrentThread = "42";
    int asked = 0;
    JumpToThread(m_view, [&](std::string_view caption, std::string &answer) {
        ++asked;
        EXPECT_EQ(caption, "");
        EXPECT_EQ(answer, "42");
        // A page that becomes ready while the box is open writes the current thread.
        CurrentThread = "77";
        answer = c.typed;
        return c.confirm;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(CurrentThread, c.expected);
    const bool listShown = !c.confirm && c.expected.empty();
    EXPECT_EQ(m_view.navigations,
              std::vector<std::string>{listShown ? NewestListUrl() : ThreadUrl(c.expected)});
    EXPECT_EQ(m_server.requests().size(), c.confirm ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, JumpTest,
    ::testing::Values(JumpCase{"confirm_1234", true, "1234", "1234"},
                      JumpCase{"confirm_empty", true, "", ""},
                      JumpCase{"confirm_abc", true, "abc", "abc"},
                      JumpCase{"confirm_gbk", true, "\xd6\xd0\xce\xc4", "\xd6\xd0\xce\xc4"},
                      JumpCase{"cancel", false, "ignored", "987"},
                      JumpCase{"cancel_with_a_list_without_rows", false, "ignored", "", ""}),
    [](const ::testing::TestParamInfo<JumpCase> &row) { return std::string(row.param.name); });

// The page on screen holds typed text: a confirmed number or a cancelled box would leave it.
// A confirmed number asks after the box and, when the reader stays, fetches nothing; a cancelled
// box asks once the look-up has answered, right before it would move the view. Staying keeps
// the number and the view.
TEST_F(NewestThreadTest, JumpAsksBeforeLeavingAndStayingChangesNothing) {
    m_pages = {Row("987")};
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        CurrentThread = "42";
        m_view.mayLeave = false;
        m_view.leaveQuestions = 0;
        m_answered = 0;
        JumpToThread(m_view, [&](std::string_view, std::string &answer) {
            EXPECT_EQ(m_view.leaveQuestions, 0);
            answer = "1234";
            return confirm;
        });
        EXPECT_EQ(m_view.leaveQuestions, 1);
        EXPECT_EQ(CurrentThread, "42");
        EXPECT_TRUE(m_view.navigations.empty());
        EXPECT_EQ(m_answered, confirm ? 0 : 1);
    }
}

// A cancelled box whose look-up answers after the reader has moved the view (下一页, a link)
// neither asks nor moves anything; one that answers before asks and opens the newest thread.
TEST_F(NewestThreadTest, CancelledJumpIsDroppedOnceTheReaderMoved) {
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "moved meanwhile" : "not moved");
        m_view.navigations.clear();
        m_view.leaveQuestions = 0;
        m_view.mayLeave = true;
        CurrentThread = "42";
        m_answered = 0;
        m_pages = {Row("987")};
        m_onAnswer = [&, moved] {
            if (moved)
                ++m_view.movedByReader;
        };
        JumpToThread(m_view, [](std::string_view, std::string &) { return false; });
        m_onAnswer = {};
        EXPECT_EQ(m_answered, 1);
        EXPECT_EQ(m_view.leaveQuestions, moved ? 0 : 1);
        EXPECT_EQ(CurrentThread, moved ? "42" : "987");
        EXPECT_EQ(m_view.navigations,
                  moved ? std::vector<std::string>{} : std::vector<std::string>{ThreadUrl("987")});
    }
}

// The start-up's own discovery leaves nothing the reader typed, and never asks.
TEST_F(NewestThreadTest, DiscoveryDoesNotAsk) {
    m_view.mayLeave = false;
    for (const std::string &page : {Row("987"), std::string("no rows")}) {
        m_pages = {page};
        m_answered = 0;
        ShowNewestThread(m_view);
    }
    EXPECT_EQ(m_view.leaveQuestions, 0);
    EXPECT_EQ(m_view.navigations, (std::vector<std::string>{ThreadUrl("987"), NewestListUrl()}));
}

TEST_F(NewestThreadTest, JumpWithoutABoxShowsTheNewestThread) {
    m_pages = {Row("987")};
    JumpToThread(m_view, AskText{});
    EXPECT_EQ(CurrentThread, "987");
}

}  // namespace
}  // namespace viewer
