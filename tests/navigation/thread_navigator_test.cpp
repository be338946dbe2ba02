/*
 * Tests the free functions that build forum addresses, step the shared CurrentThread number
 * forward or back, read that number back from addresses a view reports, and handle new-window
 * requests. Every test drives a FakeBrowserView whose fields record what the code asked of it:
 * navigations for ordinary loads, setUrls for replaced pages, offers for pop-ups, and
 * leaveQuestions for prompts. CurrentThread and the forum base are process-wide state, so the
 * fixture pins the base to a test host and empties the number around each test. Tracking calls
 * follow the order a browser would report them: documents becoming ready first, then a stopped
 * load.
 */
#include "navigation/thread_navigator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_browser_view.h"

namespace viewer {
namespace {

using testing::FakeBrowserView;

constexpr const char *kBase = "http://forum.example/";
// kPrefix must equal kBase followed by "thread-", as AddressShapes checks against
// ThreadUrlPrefix().
constexpr const char *kPrefix = "http://forum.example/thread-";

// Fixture that isolates the two pieces of global state every test touches: the forum base and
// CurrentThread.
class ThreadNavigatorTest : public ::testing::Test {
protected:
    // The real base is saved before the override so that TearDown can put it back; otherwise a
    // test that changes the base, such as DefaultBaseIsTheBuildConstant or SchemeTest, would leak
    // its forum into later tests.
    void SetUp() override {
        m_savedBase = std::string(ForumBaseUrl());
        OverrideForumBaseUrlForTesting(kBase);
        // CurrentThread is global, so clearing it here makes a test that sets no number start from
        // the empty text, which PreviousFromEmptyOpensMinusOne relies on.
        CurrentThread.clear();
    }
    // Restoring the saved base means the next fixture saves the real base, not the test host.
    void TearDown() override {
        OverrideForumBaseUrlForTesting(m_savedBase);
        CurrentThread.clear();
    }

    // gtest builds a new fixture object for each test, so the fake's recorders start empty every
    // time.
    FakeBrowserView m_view;

private:
    std::string m_savedBase;
};

TEST_F(ThreadNavigatorTest, DefaultBaseIsTheBuildConstant) {
    // The base is reset to the build constant explicitly rather than left at the default, so this
    // check holds whatever SetUp installed; TearDown then restores the saved base.
    OverrideForumBaseUrlForTesting(VIEWER_FORUM_BASE_URL);
    EXPECT_EQ(ForumBaseUrl(), VIEWER_FORUM_BASE_URL);
    EXPECT_EQ(ThreadUrlPrefix(), std::string(VIEWER_FORUM_BASE_URL) + "thread-");
}

TEST_F(ThreadNavigatorTest, AddressShapes) {
    EXPECT_EQ(ForumBaseUrl(), kBase);
    EXPECT_EQ(ThreadUrlPrefix(), kPrefix);
    // ThreadUrl is plain concatenation, prefix + text + "-1-1.html", with no escaping, trimming or
    // digit check. Empty text therefore gives "thread--1-1.html", and non-ASCII bytes pass through
    // unchanged.
    EXPECT_EQ(ThreadUrl("987"), std::string(kPrefix) + "987-1-1.html");
    EXPECT_EQ(ThreadUrl(""), std::string(kPrefix) + "-1-1.html");
    EXPECT_EQ(ThreadUrl("abc"), std::string(kPrefix) + "abc-1-1.html");
    // GBK bytes go in untouched.
    EXPECT_EQ(ThreadUrl("\xd6\xd0"), std::string(kPrefix) + "\xd6\xd0-1-1.html");
    // The newest-list address hangs off the base, not off the thread prefix.
    EXPECT_EQ(NewestListUrl(), std::string(kBase) + "forum.php?mod=guide&view=new");
}

// One row of StepTest: the starting number, which command runs, and the number it must write.
struct StepCase {
    const char *name;
    std::string start;
    bool next;
    std::string expected;
};

// Reuses the fixture's base and CurrentThread handling for each row.
class StepTest : public ThreadNavigatorTest, public ::testing::WithParamInterface<StepCase> {};

// Each step must rewrite CurrentThread and also issue exactly one ordinary navigation, to the
// address of that new number's thread.
TEST_P(StepTest, WritesTheNumberAndOpensItsThread) {
    const StepCase &c = GetParam();
    CurrentThread = c.start;
    if (c.next)
        ShowNextThread(m_view);
    else
        ShowPreviousThread(m_view);
    EXPECT_EQ(CurrentThread, c.expected);
    EXPECT_EQ(m_view.navigations, std::vector<std::string>{ThreadUrl(c.expected)});
    // Steps never replace the page in place; setUrls is only filled by KeepNewWindowInView.
    EXPECT_TRUE(m_view.setUrls.empty());
}

// The rows show how the number text is read and written. Leading digits count and the rest is
// dropped (12abc goes to 13). Text with no digits reads as zero (abc goes to 1 or -1), and a
// fraction survives (2.5 goes to 3.5). The full-width row reads as 12. A 13-digit value's
// successor, 10000000000000, comes back as 1e+013; adding one again still writes 1e+013, while
// subtracting one gives 9999999999999.
INSTANTIATE_TEST_SUITE_P(
    CurrentThreadWriters, StepTest,
    ::testing::Values(StepCase{"next_from_987", "987", true, "988"},
                      StepCase{"previous_from_987", "987", false, "986"},
                      StepCase{"next_from_empty", "", true, "1"},
                      StepCase{"previous_from_empty", "", false, "-1"},
                      StepCase{"next_from_abc", "abc", true, "1"},
                      StepCase{"previous_from_abc", "abc", false, "-1"},
                      StepCase{"next_from_12abc", "12abc", true, "13"},
                      StepCase{"next_from_2_5", "2.5", true, "3.5"},
                      StepCase{"previous_from_2_5", "2.5", false, "1.5"},
                      StepCase{"next_from_full_width_12", "\xa3\xb1\xa3\xb2", true, "13"},
                      StepCase{"next_from_13_digits", "9999999999999", true, "1e+013"},
                      StepCase{"next_from_1e013", "1e+013", true, "1e+013"},
                      StepCase{"previous_from_1e013", "1e+013", false, "9999999999999"},
                      StepCase{"previous_from_1", "1", false, "0"}),
    [](const ::testing::TestParamInfo<StepCase> &row) { return std::string(row.param.name); });

// Nothing sets CurrentThread here, so the step starts from the empty text SetUp left. Empty reads
// as 0 and minus one writes "-1", so ThreadUrl joins prefix + "-1" + "-1-1.html" into the doubled
// dash "thread--1-1-1.html".
TEST_F(ThreadNavigatorTest, PreviousFromEmptyOpensMinusOne) {
    ShowPreviousThread(m_view);
    ASSERT_EQ(m_view.navigations.size(), 1u);
    EXPECT_EQ(m_view.navigations[0], std::string(kPrefix) + "-1-1-1.html");
}

// The newest list is not a thread: opening it navigates once and leaves the number untouched, so a
// later step still starts from 987.
TEST_F(ThreadNavigatorTest, NewestListLeavesTheCurrentThread) {
    CurrentThread = "987";
    ShowNewestList(m_view);
    EXPECT_EQ(CurrentThread, "987");
    EXPECT_EQ(m_view.navigations, std::vector<std::string>{NewestListUrl()});
}

// One command run through LeaveTest, named after the command for the test's name.
struct LeaveCase {
    const char *name;
    std::function<void(BrowserView &)> command;
    std::string goesTo;  // where the command goes when the page may be left
};

class LeaveTest : public ThreadNavigatorTest, public ::testing::WithParamInterface<LeaveCase> {};

// Text typed and not sent: each command asks once; a reader who stays keeps the page and its
// number, one who leaves gets what the command does.
TEST_P(LeaveTest, AsksBeforeLeavingAndStayingChangesNothing) {
    const LeaveCase &c = GetParam();
    // Both answers are tried on one fixture, so each pass first resets the number, the recorders
    // and the fake's answer; otherwise counts from the stay pass would carry into the leave pass.
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "leave" : "stay");
        CurrentThread = "987";
        m_view.navigations.clear();
        m_view.leaveQuestions = 0;
        m_view.mayLeave = leave;
        // The expected addresses are computed from 987, and a reader who stays must still see 987.
        // A command therefore may not write CurrentThread before the reader has answered.
        c.command(m_view);
        EXPECT_EQ(m_view.leaveQuestions, 1);
        if (leave) {
            EXPECT_EQ(m_view.navigations, std::vector<std::string>{c.goesTo});
        } else {
            EXPECT_TRUE(m_view.navigations.empty());
            EXPECT_EQ(CurrentThread, "987");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LeaveTest,
    ::testing::Values(LeaveCase{"next", [](BrowserView &view) { ShowNextThread(view); },
                                std::string(kPrefix) + "988-1-1.html"},
                      LeaveCase{"previous", [](BrowserView &view) { ShowPreviousThread(view); },
                                std::string(kPrefix) + "986-1-1.html"},
                      LeaveCase{"newest_list", [](BrowserView &view) { ShowNewestList(view); },
                                std::string(kBase) + "forum.php?mod=guide&view=new"}),
    [](const ::testing::TestParamInfo<LeaveCase> &row) { return std::string(row.param.name); });

// Reading a ready document's number is no way out of the page and never asks. A link that asks
// for a new window replaces the page here, as a browser's new tab would not: it asks, and a
// reader who stays keeps the page.
TEST_F(ThreadNavigatorTest, ReadyDocumentsDoNotAskAndNewWindowLinksDo) {
    // A ready thread page, and a stopped load at that same address, only read the number; neither
    // may prompt.
    m_view.url = ThreadUrl("5");
    TrackThreadAddress(m_view);
    TrackStoppedLoad(m_view);
    EXPECT_EQ(m_view.leaveQuestions, 0);
    m_view.newWindowUrl = ThreadUrl("6");
    m_view.newWindowUserInitiated = true;
    for (const bool leave : {false, true}) {
        m_view.mayLeave = leave;
        // The same request is handled twice, once refused and once allowed. Each call prompts,
        // giving two questions, but only the allowed pass replaces the page with thread 6.
        KeepNewWindowInView(m_view);
    }
    EXPECT_EQ(m_view.leaveQuestions, 2);
    EXPECT_EQ(m_view.setUrls, std::vector<std::string>{ThreadUrl("6")});
}

// The jump text is joined byte for byte, with the space and the angle bracket kept and no
// escaping.
TEST_F(ThreadNavigatorTest, OpenCurrentThreadJoinsTheTextAsItIs) {
    CurrentThread = "a b<c";
    OpenCurrentThread(m_view);
    EXPECT_EQ(m_view.navigations,
              std::vector<std::string>{std::string(kPrefix) + "a b<c-1-1.html"});
}

// One address reported as a ready document: whether it should change the number, and to what.
struct TrackCase {
    const char *name;
    std::string address;
    bool changes;
    std::string expected;
};

class TrackTest : public ThreadNavigatorTest, public ::testing::WithParamInterface<TrackCase> {};

// 555 is preset so that rows which must leave the number alone can be told apart from rows that
// write the empty text.
TEST_P(TrackTest, ReadsTheNumberFromThreadAddressesOnly) {
    const TrackCase &c = GetParam();
    CurrentThread = "555";
    m_view.url = c.address;
    TrackThreadAddress(m_view);
    // Tracking only reads: it must neither navigate nor replace the page.
    EXPECT_EQ(CurrentThread, c.changes ? c.expected : "555");
    EXPECT_TRUE(m_view.navigations.empty());
    EXPECT_TRUE(m_view.setUrls.empty());
}

// The expected values follow two rules for any address that contains the thread prefix anywhere,
// matched case-sensitively. If the prefix is followed by three dash-separated digit runs and
// ".html", optionally with a query or fragment, the first run is taken, leading zeros kept.
// Otherwise the text before "-1-1.html" is taken when the address ends that way, and the empty
// text when it does not (abc-2-1.html, 556-2.html, .htm and .html5 all give ""). Addresses without
// the prefix leave the number.
INSTANTIATE_TEST_SUITE_P(
    ReadyDocuments, TrackTest,
    ::testing::Values(
        TrackCase{"thread", std::string(kPrefix) + "987-1-1.html", true, "987"},
        TrackCase{"thread_with_fragment", std::string(kPrefix) + "987-1-1.html#pid5", true, "987"},
        // Any page of a thread, opened from any page of the newest list, names its thread.
        TrackCase{"second_page", std::string(kPrefix) + "556-2-1.html", true, "556"},
        TrackCase{"from_second_list_page", std::string(kPrefix) + "600-1-2.html", true, "600"},
        TrackCase{"page_12_from_list_page_3", std::string(kPrefix) + "556-12-3.html", true, "556"},
        TrackCase{"page_with_query", std::string(kPrefix) + "556-2-1.html?from=guide&page=2", true,
                  "556"},
        TrackCase{"page_with_fragment", std::string(kPrefix) + "556-2-1.html#lastpost", true,
                  "556"},
        TrackCase{"leading_zeros_kept", std::string(kPrefix) + "0556-2-1.html", true, "0556"},
        // Every other address keeps the number before "-1-1", the empty text included.
        TrackCase{"empty_number", std::string(kPrefix) + "-1-1.html", true, ""},
        TrackCase{"empty_number_second_page", std::string(kPrefix) + "-2-1.html", true, ""},
        TrackCase{"text_number", std::string(kPrefix) + "abc-1-1.html", true, "abc"},
        TrackCase{"text_number_second_page", std::string(kPrefix) + "abc-2-1.html", true, ""},
        TrackCase{"gbk_number", std::string(kPrefix) + "\xd6\xd0-1-1.html", true, "\xd6\xd0"},
        TrackCase{"four_numbers", std::string(kPrefix) + "12-3-1-1.html", true, "12-3"},
        TrackCase{"two_numbers", std::string(kPrefix) + "556-2.html", true, ""},
        TrackCase{"other_ending", std::string(kPrefix) + "556-2-1.htm", true, ""},
        TrackCase{"longer_ending", std::string(kPrefix) + "556-2-1.html5", true, ""},
        TrackCase{"prefix_inside_address",
                  std::string("http://other.example/go?to=") + kPrefix + "42-1-1.html", true, "42"},
        // A frame, such as an advertisement, that names a page of another thread in its address.
        TrackCase{"frame_naming_a_thread_page",
                  std::string("http://ads.example/frame.html?ref=") + kPrefix + "42-3-1.html", true,
                  "42"},
        TrackCase{"frame_of_the_forum", std::string(kBase) + "frame-11.html", false, ""},
        TrackCase{"about_blank", "about:blank", false, ""},
        TrackCase{"newest_list", std::string(kBase) + "forum.php?mod=guide&view=new", false, ""},
        TrackCase{"capital_prefix", "HTTP://FORUM.EXAMPLE/THREAD-987-1-1.html", false, ""},
        TrackCase{"empty_address", "", false, ""}),
    [](const ::testing::TestParamInfo<TrackCase> &row) { return std::string(row.param.name); });

// A tracking row that also names the forum base to install before tracking.
struct SchemeCase {
    const char *name;
    std::string base;
    std::string address;
    bool changes;
    std::string expected;
};

class SchemeTest : public ThreadNavigatorTest, public ::testing::WithParamInterface<SchemeCase> {
protected:
    // The view finishes the case's address while thread 555 is the current one.
    void TrackCaseAddress(const SchemeCase &c) {
        // The base override comes first, since which addresses count as this forum's depends on
        // it; TearDown still restores the saved base.
        OverrideForumBaseUrlForTesting(c.base);
        CurrentThread = "555";
        m_view.url = c.address;
        TrackThreadAddress(m_view);
        EXPECT_EQ(CurrentThread, c.changes ? c.expected : "555");
        EXPECT_TRUE(m_view.navigations.empty());
    }
};

TEST_P(SchemeTest, ReadsThreadAddressesUnderEitherScheme) {
    TrackCaseAddress(GetParam());
}

// Two further bases: one under https, and one with a host and an explicit port, so that scheme and
// port handling can be told apart.
constexpr const char *kHttpsBase = "https://forum.example/";
constexpr const char *kPortBase = "http://127.0.0.1:18080/";

// The schemes of base and address need not match: lower-case http and https both stand for the
// forum. Host, port and path must equal the base's byte for byte, so an explicit :443 or an extra
// /bbs path no longer counts. When an address holds thread addresses under both schemes, the one
// nearer the start is read.
INSTANTIATE_TEST_SUITE_P(
    Schemes, SchemeTest,
    ::testing::Values(
        SchemeCase{"http_forum_https_thread", kBase, "https://forum.example/thread-987-1-1.html",
                   true, "987"},
        SchemeCase{"http_forum_https_page", kBase, "https://forum.example/thread-556-2-1.html#x",
                   true, "556"},
        SchemeCase{"http_forum_https_jump_text", kBase, "https://forum.example/thread-abc-1-1.html",
                   true, "abc"},
        SchemeCase{"https_forum_http_thread", kHttpsBase,
                   "http://forum.example/thread-987-1-1.html", true, "987"},
        SchemeCase{"https_forum_https_thread", kHttpsBase,
                   "https://forum.example/thread-600-1-2.html", true, "600"},
        SchemeCase{"port_kept", kPortBase, "https://127.0.0.1:18080/thread-987-1-1.html", true,
                   "987"},
        // Host, port and path compare byte for byte under either scheme.
        SchemeCase{"https_default_port_written", kBase,
                   "https://forum.example:443/thread-987-1-1.html", false, ""},
        SchemeCase{"other_port", kPortBase, "https://127.0.0.1:18443/thread-987-1-1.html", false,
                   ""},
        SchemeCase{"other_path", kBase, "https://forum.example/bbs/thread-987-1-1.html", false, ""},
        SchemeCase{"capital_scheme", kBase, "HTTPS://forum.example/thread-987-1-1.html", false, ""},
        SchemeCase{"other_scheme", kBase, "ftp://forum.example/thread-987-1-1.html", false, ""},
        // Where both stand, the first one decides.
        SchemeCase{"https_before_http", kBase,
                   "https://forum.example/thread-5-1-1.html?from=http://forum.example/"
                   "thread-6-1-1.html",
                   true, "5"},
        SchemeCase{"http_before_https", kBase,
                   "http://other.example/?a=http://forum.example/thread-7-2-1.html?b=https://"
                   "forum.example/thread-8-1-1.html",
                   true, "7"}),
    [](const ::testing::TestParamInfo<SchemeCase> &row) { return std::string(row.param.name); });

// Reuses SchemeTest's row type and TrackCaseAddress, this time for forum.php addresses.
class ViewThreadTest : public SchemeTest {};

TEST_P(ViewThreadTest, ReadsTheNumberOfEveryAddressThatShowsAThread) {
    const SchemeCase &c = GetParam();
    TrackCaseAddress(c);
    EXPECT_TRUE(m_view.setUrls.empty());
    // The next step goes from the thread on screen.
    if (c.changes) {
        ShowNextThread(m_view);
        // std::stoll runs only for rows that change the number, whose expected text is all digits;
        // on the empty text of other rows it would throw std::invalid_argument. The step must
        // reach the tracked number plus one, which proves tracking wrote CurrentThread.
        EXPECT_EQ(m_view.navigations,
                  std::vector<std::string>{ThreadUrl(std::to_string(std::stoll(c.expected) + 1))});
    }
}

// The forum's script address with its query mark, under the test base.
constexpr const char *kPhp = "http://forum.example/forum.php?";

// A forum.php address counts only when it starts with the base under http or https, and mod equals
// viewthread exactly, case included. The first tid must also hold digits alone up to "&", "#" or
// the end; the order of parameters does not matter. An empty, signed or lettered tid, a ptid, a
// tid after "#", another script, or the address embedded in another leaves the number.
// Thread-prefix addresses, by contrast, count anywhere in the address.
INSTANTIATE_TEST_SUITE_P(
    ViewThreadAddresses, ViewThreadTest,
    ::testing::Values(
        SchemeCase{"tid", kBase, std::string(kPhp) + "mod=viewthread&tid=987", true, "987"},
        // A search result.
        SchemeCase{"highlight", kBase, std::string(kPhp) + "mod=viewthread&tid=2&highlight=%C4%E3",
                   true, "2"},
        // Where a "last post" link lands.
        SchemeCase{"page_and_anchor", kBase,
                   std::string(kPhp) + "mod=viewthread&tid=3&page=2#pid18", true, "3"},
        SchemeCase{"tid_first", kBase, std::string(kPhp) + "tid=44&extra=page%3D1&mod=viewthread",
                   true, "44"},
        SchemeCase{"anchor_right_after_tid", kBase,
                   std::string(kPhp) + "mod=viewthread&tid=45#lastpost", true, "45"},
        SchemeCase{"first_tid_counts", kBase, std::string(kPhp) + "mod=viewthread&tid=46&tid=47",
                   true, "46"},
        SchemeCase{"https_thread_of_an_http_forum", kBase,
                   "https://forum.example/forum.php?mod=viewthread&tid=48", true, "48"},
        SchemeCase{"http_thread_of_an_https_forum", kHttpsBase,
                   "http://forum.example/forum.php?mod=viewthread&tid=49&page=3", true, "49"},
        SchemeCase{"port_kept", kPortBase, "http://127.0.0.1:18080/forum.php?mod=viewthread&tid=50",
                   true, "50"},
        // Addresses that show no thread, or not on this forum, keep the number.
        SchemeCase{"redirect_itself", kBase, std::string(kPhp) + "mod=redirect&tid=3&goto=lastpost",
                   false, ""},
        SchemeCase{"no_mod", kBase, std::string(kPhp) + "tid=987", false, ""},
        SchemeCase{"other_mod", kBase, std::string(kPhp) + "mod=forumdisplay&fid=2&tid=987", false,
                   ""},
        SchemeCase{"mod_prefix_only", kBase, std::string(kPhp) + "mod=viewthreadx&tid=987", false,
                   ""},
        SchemeCase{"no_tid", kBase, std::string(kPhp) + "mod=viewthread", false, ""},
        SchemeCase{"empty_tid", kBase, std::string(kPhp) + "mod=viewthread&tid=&page=2", false, ""},
        SchemeCase{"tid_without_digits", kBase, std::string(kPhp) + "mod=viewthread&tid=abc", false,
                   ""},
        SchemeCase{"tid_with_letters", kBase, std::string(kPhp) + "mod=viewthread&tid=12abc", false,
                   ""},
        SchemeCase{"tid_negative", kBase, std::string(kPhp) + "mod=viewthread&tid=-5", false, ""},
        SchemeCase{"ptid_is_no_tid", kBase, std::string(kPhp) + "mod=viewthread&ptid=987", false,
                   ""},
        SchemeCase{"tid_in_the_anchor", kBase, std::string(kPhp) + "mod=viewthread#tid=987", false,
                   ""},
        SchemeCase{"other_host", kBase, "http://other.example/forum.php?mod=viewthread&tid=987",
                   false, ""},
        SchemeCase{"other_port", kPortBase,
                   "http://127.0.0.1:18443/forum.php?mod=viewthread&tid=987", false, ""},
        SchemeCase{"other_path", kBase, "http://forum.example/bbs/forum.php?mod=viewthread&tid=987",
                   false, ""},
        SchemeCase{"forum_address_inside_another", kBase,
                   "http://other.example/go?to=http://forum.example/forum.php?mod=viewthread&tid=9",
                   false, ""},
        SchemeCase{"other_script", kBase, "http://forum.example/search.php?mod=viewthread&tid=987",
                   false, ""},
        SchemeCase{"capital_mod", kBase, std::string(kPhp) + "mod=VIEWTHREAD&tid=987", false, ""},
        SchemeCase{"other_scheme", kBase, "ftp://forum.example/forum.php?mod=viewthread&tid=987",
                   false, ""}),
    [](const ::testing::TestParamInfo<SchemeCase> &row) { return std::string(row.param.name); });

// Every text OpenCurrentThread can build must read back as itself from the address it produced,
// including texts such as 12abc or 5-2 that the three-number rule does not take.
TEST_F(ThreadNavigatorTest, ConfirmedJumpTextsComeBackFromTheirOwnAddress) {
    for (const std::string text : {"abc", "987", "", "12abc", "2.5", "5-2", "12-3-4"}) {
        CurrentThread = text;
        OpenCurrentThread(m_view);
        CurrentThread = "555";
        // The navigated address is reported as ready; resetting to 555 first means that tracking
        // which silently did nothing would fail the check.
        m_view.url = m_view.navigations.back();
        TrackThreadAddress(m_view);
        EXPECT_EQ(CurrentThread, text) << m_view.url;
    }
}

// Only addresses that carry a number count: about:blank and the forum frame after 11 leave 11 in
// place, while the 10 before it is overwritten.
TEST_F(ThreadNavigatorTest, LastReadyThreadDocumentDecides) {
    for (const std::string &address : {ThreadUrl("10"), std::string("about:blank"), ThreadUrl("11"),
                                       std::string(kBase) + "frame-11.html"}) {
        m_view.url = address;
        TrackThreadAddress(m_view);
    }
    EXPECT_EQ(CurrentThread, "11");
}

// One stopped load: the ready documents in order, an act run while loading, the address on screen
// when loading stops, and the expected number and next step.
struct StopCase {
    const char *name;
    std::vector<std::string> ready;  // the documents that became ready, in order
    std::function<void(BrowserView &)> act;
    std::string onScreen;  // the view's address once the load has stopped
    std::string expected;
    std::string next;  // where "下一页" goes then
};

class StopTest : public ThreadNavigatorTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, TheNumberGoesBackToTheDocumentOnScreen) {
    const StopCase &c = GetParam();
    for (const std::string &address : c.ready) {
        m_view.url = address;
        TrackThreadAddress(m_view);
    }
    c.act(m_view);
    m_view.url = c.onScreen;
    // The on-screen address is set by hand after the act, so the navigations the act recorded do
    // not decide what was showing.
    TrackStoppedLoad(m_view);
    EXPECT_EQ(CurrentThread, c.expected);
    // Stopping sends the view nowhere, and the next step starts from what was on screen.
    const std::size_t navigated = m_view.navigations.size();
    ShowNextThread(m_view);
    ASSERT_EQ(m_view.navigations.size(), navigated + 1);
    EXPECT_EQ(m_view.navigations.back(), ThreadUrl(c.next));
}

// Thread n's address on the test's forum, for tables made before the forum is set.
std::string At(const char *n) {
    return std::string(kPrefix) + n + "-1-1.html";
}
// Built from kBase rather than NewestListUrl() for the same reason as At; AddressShapes checks
// that the two agree under the test base.
const auto kList = std::string(kBase) + "forum.php?mod=guide&view=new";

// Acts a row runs while a load is in progress: one step, two steps, or a jump to a text that is
// not a number.
const auto kNext = [](BrowserView &view) { ShowNextThread(view); };
const auto kNextTwice = [](BrowserView &view) {
    ShowNextThread(view);
    ShowNextThread(view);
};
const auto kJumpToAbc = [](BrowserView &view) {
    CurrentThread = "abc";
    OpenCurrentThread(view);
};

// A stop takes the number from the address on screen when that address carries one (988 once the
// new page had arrived). Otherwise it reverts to the number the last ready thread document gave,
// undoing steps and jumps that never showed: two steps from 987 still give 987, and a step from
// the list gives 987 back. With no thread document ever ready, as at start-up, the number set
// before the stop stays.
INSTANTIATE_TEST_SUITE_P(
    StoppedLoads, StopTest,
    ::testing::Values(
        // Stopped before the forum answered: the thread before stays on screen.
        StopCase{"step_stopped_before_the_answer", {At("987")}, kNext, At("987"), "987", "988"},
        StopCase{"two_steps_stopped", {At("987")}, kNextTwice, At("987"), "987", "988"},
        StopCase{"jump_stopped", {At("987")}, kJumpToAbc, At("987"), "987", "988"},
        // A page without a number leaves the number it found, as its ready event did.
        StopCase{"step_from_the_list_stopped", {At("987"), kList}, kNext, kList, "987", "988"},
        StopCase{"step_from_a_frame_page_stopped",
                 {At("987"), std::string(kBase) + "frame-987.html"},
                 kNext,
                 At("987"),
                 "987",
                 "988"},
        // Stopped while the new page was arriving: that page is on screen, though never ready.
        StopCase{
            "step_stopped_while_its_page_arrived", {At("987")}, kNext, At("988"), "988", "989"},
        StopCase{"nothing_loading", {At("987")}, [](BrowserView &) {}, At("987"), "987", "988"},
        // Stopped before the start-up's thread ever showed: the blank page holds no number, and
        // the one the start-up found stays.
        StopCase{"start_up_thread_stopped",
                 {"about:blank"},
                 [](BrowserView &view) {
                     CurrentThread = "987";
                     OpenCurrentThread(view);
                 },
                 "about:blank",
                 "987",
                 "988"}),
    [](const ::testing::TestParamInfo<StopCase> &row) { return std::string(row.param.name); });

// One new-window request and what the view must do with it.
struct NewWindowCase {
    const char *name;
    std::string requested;  // the address that the request names
    bool userInitiated;     // the reader's act made the request
    std::string followed;   // where the view is sent; empty when it stays
    std::string offered{};  // what the view offers to the reader instead; empty for nothing
};

class NewWindowTest : public ThreadNavigatorTest,
                      public ::testing::WithParamInterface<NewWindowCase> {};

TEST_P(NewWindowTest, FollowsTheReadersRequestAndOffersThePagesOwnForAWebAddress) {
    const NewWindowCase &c = GetParam();
    CurrentThread = "987";
    m_view.newWindowUrl = c.requested;
    m_view.newWindowUserInitiated = c.userInitiated;
    // KeepNewWindowInView returns false in every row, whether the address is followed, offered or
    // dropped.
    EXPECT_FALSE(KeepNewWindowInView(m_view));
    EXPECT_EQ(m_view.setUrls, c.followed.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.followed});
    EXPECT_EQ(m_view.offers,
              c.offered.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.offered});
    EXPECT_TRUE(m_view.navigations.empty());
    // Handling a new window never navigates and never touches the number.
    EXPECT_EQ(CurrentThread, "987");
}

// Thread 988's address under the test base, shared by several rows.
const std::string kThread988 = std::string(kPrefix) + "988-1-1.html";

// Only http and https count as web addresses, in any letter case, once leading blanks, tabs and
// newlines are skipped; the followed or offered address drops those blanks. A request from the
// reader's act hands a web address to the view through setUrl, and one without the reader's act
// only offers it. Any other scheme, a relative path, a broken scheme or an empty address is
// neither followed nor offered.
INSTANTIATE_TEST_SUITE_P(
    NewWindows, NewWindowTest,
    ::testing::Values(
        NewWindowCase{"clicked_thread_link", kThread988, true, kThread988},
        NewWindowCase{"clicked_https_link", "https://other.example/a?b=1", true,
                      "https://other.example/a?b=1"},
        NewWindowCase{"scheme_in_capitals", "HTTP://forum.example/x", true,
                      "HTTP://forum.example/x"},
        NewWindowCase{"scheme_in_mixed_case", "hTtPs://forum.example/x", true,
                      "hTtPs://forum.example/x"},
        // What an address parser skips before the scheme is not followed along.
        NewWindowCase{"leading_blanks", " \t\n" + kThread988, true, kThread988},
        NewWindowCase{"gbk_path", "http://forum.example/\xb8\xbd\xbc\xfe", true,
                      "http://forum.example/\xb8\xbd\xbc\xfe"},
        // Every other scheme is the page's way to a place that no page may open.
        NewWindowCase{"file", "file:///etc/passwd", true, ""},
        NewWindowCase{"file_in_capitals", "FILE:///etc/passwd", true, ""},
        NewWindowCase{"file_after_blanks", "  \tfile:///etc/passwd", true, ""},
        NewWindowCase{"data", "data:text/html,<script>alert(1)</script>", true, ""},
        NewWindowCase{"javascript", "javascript:alert(1)", true, ""},
        NewWindowCase{"chrome", "chrome://settings", true, ""},
        NewWindowCase{"view_source", "view-source:http://forum.example/", true, ""},
        NewWindowCase{"qrc", "qrc:/icons/16/app.png", true, ""},
        NewWindowCase{"about", "about:config", true, ""},
        NewWindowCase{"blob", "blob:http://forum.example/1234", true, ""},
        NewWindowCase{"filesystem", "filesystem:http://forum.example/temporary/x", true, ""},
        NewWindowCase{"ftp", "ftp://forum.example/x", true, ""},
        NewWindowCase{"mailto", "mailto:a@b.example", true, ""},
        // http lookalikes: another scheme, however close.
        NewWindowCase{"httpx", "httpx://forum.example/", true, ""},
        NewWindowCase{"tab_inside_scheme", "ht\ttp://forum.example/", true, ""},
        NewWindowCase{"no_scheme", "\xd6\xd0 not an address", true, ""},
        NewWindowCase{"relative_path", "/thread-988-1-1.html", true, ""},
        NewWindowCase{"colon_only", ":", true, ""},
        // A request that names no address.
        NewWindowCase{"no_address", "", true, ""},
        // A search result opened from a click.
        NewWindowCase{"clicked_search_result",
                      "http://forum.example/forum.php?mod=viewthread&tid=2&highlight=a", true,
                      "http://forum.example/forum.php?mod=viewthread&tid=2&highlight=a"},
        // A window that the page asked for without the reader's act (a timer, a click on plain
        // content) is offered, never followed; only a web address is offered.
        NewWindowCase{"script_pop_up", kThread988, false, "", kThread988},
        NewWindowCase{"script_pop_up_https", "https://other.example/ad", false, "",
                      "https://other.example/ad"},
        NewWindowCase{"script_pop_up_after_blanks", " \t" + kThread988, false, "", kThread988},
        NewWindowCase{"script_pop_up_without_address", "", false, ""},
        NewWindowCase{"script_pop_up_javascript", "javascript:alert(1)", false, ""},
        NewWindowCase{"script_pop_up_file", "file:///etc/passwd", false, ""},
        NewWindowCase{"script_pop_up_data", "data:text/html,x", false, ""}),
    [](const ::testing::TestParamInfo<NewWindowCase> &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace viewer
