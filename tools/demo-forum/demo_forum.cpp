/*
 * Runs a fake GBK-encoded forum on a loopback HTTP server so that tests can drive a viewer against
 * it. The page builders assemble UTF-8 HTML from fixed pools of titles, authors and text, chosen
 * by thread number, and convert each finished page to GBK. `DemoForum::State::Answer` handles
 * every incoming request. It first records the request and hands it to an optional observer, then
 * routes it by path and query to a page builder, an attachment stream or one of the special
 * answers. The public `DemoForum` methods change shared state under `State::mutex` and notify
 * `changed`, which releases list and thread answers that are delayed or held. `setBaseUrl` takes
 * effect only at the next `start`, and `stop` wakes every waiting answer before the server stops.
 */
#include "demo_forum.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace viewer::demo {

namespace {

// Pages are written here in UTF-8 and leave the generators as GBK.
constexpr std::string_view kForumName = "翎澜演示论坛";

// Each page built by `Head()` gets this stylesheet inline. `EditFramePage()` builds its own head
// and has none.
constexpr std::string_view kStyle = R"(<style>
body{margin:0;background:#eef2f6;color:#333;font:14px/1.7 "Noto Sans CJK SC","Microsoft YaHei","SimSun",sans-serif}
a{color:#23578c;text-decoration:none}
a:hover{color:#c0392b;text-decoration:underline}
#hd{background:linear-gradient(#3b7bbf,#2a5f99);color:#fff;padding:0 16px;height:44px;line-height:44px}
#hd .logo{font-size:19px;font-weight:bold;color:#fff;letter-spacing:1px}
#hd .nav{float:right}
#hd .nav a{color:#dcebfa;margin-left:18px}
#scbar_form{display:inline;margin-left:24px}
#scbar_txt{width:140px;font-size:13px}
#wp{max-width:860px;margin:0 auto;padding:8px 12px}
#pt{color:#888;font-size:12px;margin:2px 0 8px}
.box{background:#fff;border:1px solid #d5dde6;border-radius:4px;margin-bottom:10px;overflow:hidden}
.box h2{margin:0;padding:6px 12px;font-size:14px;background:#f5f8fb;border-bottom:1px solid #e3e9ef;color:#2a5f99}
table.tl{width:100%;border-collapse:collapse}
table.tl th,table.tl td{padding:6px 8px;border-bottom:1px solid #eef1f5;text-align:left;font-weight:normal}
table.tl tr.hdr td{color:#999;font-size:12px;background:#fafbfc}
td.icn{width:22px}
.ico{display:inline-block;width:14px;height:14px;border-radius:3px;background:#8db8e4;vertical-align:middle}
td.by,td.num{width:120px;font-size:12px;color:#999}
td.by cite{display:block;font-style:normal;color:#555}
.new{color:#e67e22;font-size:12px;margin-left:6px}
h1{margin:0;padding:10px 14px 4px;font-size:19px;color:#222}
.meta{padding:0 14px 8px;color:#999;font-size:12px;border-bottom:1px solid #eef1f5}
.post{display:flex;border-bottom:1px solid #eef1f5}
.post:last-child{border-bottom:0}
.pls{width:110px;flex:none;background:#f7f9fb;padding:12px;text-align:center;font-size:12px;color:#777}
.avatar{width:48px;height:48px;margin:0 auto 6px;border-radius:50%;background:#b9cfe6;color:#fff;font-size:22px;line-height:48px}
.pls b{display:block;color:#23578c}
.plc{flex:1;padding:8px 14px}
.plc .floor{float:right;color:#bbb;font-size:12px}
.plc .time{color:#999;font-size:12px}
.plc p{margin:6px 0}
.pg{padding:8px 12px;font-size:13px}
.pg a,.pg strong{display:inline-block;min-width:22px;padding:0 6px;margin-right:4px;border:1px solid #cfd8e2;border-radius:3px;text-align:center;background:#fff}
.pg strong{background:#2a5f99;border-color:#2a5f99;color:#fff}
.nav2{padding:8px 12px;font-size:13px;color:#999}
.nav2 a{margin-right:18px}
iframe{display:block;width:100%;height:92px;border:0;border-top:1px solid #eef1f5}
textarea{display:block;box-sizing:border-box;width:calc(100% - 24px);height:80px;margin:8px 12px;font:14px/1.5 monospace}
#ft{text-align:center;color:#aaa;font-size:12px;padding:10px 0 16px}
</style>)";

// `Pick()` chooses from these pools by thread number, so a thread's title, author and text are the
// same on every page that shows it.
constexpr std::array<std::string_view, 15> kTitles = {
    "周末去西湖骑行的路线推荐",         "新手求助：家里的路由器总是掉线怎么办",
    "分享一道家常红烧肉的做法",         "今年冬天第一场雪，随手拍几张",
    "大家平时都用什么软件记笔记？",     "老房子装修踩过的坑，给后来人提个醒",
    "孩子上小学前需要准备些什么",       "二手书交换帖：欢迎大家来换书",
    "旧电脑装上新系统之后快了很多",     "推荐几部最近看过的好电影",
    "小区楼下新开了一家面馆，味道不错", "求推荐适合初学者的吉他",
    "记录一次说走就走的短途旅行",       "阳台种菜第三年的一点心得",
    "论坛使用小技巧汇总（持续更新）",
};

constexpr std::array<std::string_view, 8> kAuthors = {
    "清风徐来", "小鱼儿", "老张", "山间明月", "阿木", "半夏", "北方的狼", "晴天",
};

constexpr std::array<std::string_view, 8> kParagraphs = {
    "前几天和朋友聊起这件事，觉得值得写下来和大家分享一下。",
    "说来也巧，我也是偶然才发现的，之前一直没有注意到。",
    "整个过程其实并不复杂，关键是要有耐心，一步一步来。",
    "网上的说法很多，我挑了几个自己试过、觉得靠谱的写在这里。",
    "如果有说得不对的地方，欢迎各位坛友指正，互相学习。",
    "最后提醒一句：量力而行，安全第一，别嫌麻烦。",
    "附上几点小经验，希望对有同样需要的朋友有点帮助。",
    "以后有新的进展我会在楼下继续更新，大家可以关注一下。",
};

constexpr std::array<std::string_view, 8> kReplies = {
    "感谢楼主分享，收藏了！",
    "写得很详细，学到了。",
    "我也遇到过类似的情况，后来按这个办法解决了。",
    "顶一下，希望更多人看到。",
    "请问楼主，第二步具体是怎么操作的？",
    "支持一下，期待后续更新。",
    "路过，看看大家怎么说。",
    "同感，深有体会。",
};

// Wraps any seed, negative ones included, into the pool. With the 15 titles, seed 17 gives 17 % 15
// = 2, the third title.
template <std::size_t N>
std::string_view Pick(const std::array<std::string_view, N> &pool, long long seed) {
    // Adding N before the second modulo keeps the index in range when `seed % N` is negative. For
    // example, -3 with N = 8 gives index 5.
    return pool[static_cast<std::size_t>((seed % static_cast<long long>(N) + N) % N)];
}

std::string Num(long long value) {
    return std::to_string(value);
}

// Turns a minute count into the forum's "N minutes/hours/days ago" text, rounding down. 0 shows as
// 1 minute, 59 as 59 minutes, 60 as 1 hour, 1439 as 23 hours and 1440 as 1 day.
std::string Ago(long long minutes) {
    if (minutes < 60) {
        return Num(minutes < 1 ? 1 : minutes) + " 分钟前";
    }
    if (minutes < 24 * 60) {
        return Num(minutes / 60) + " 小时前";
    }
    return Num(minutes / (24 * 60)) + " 天前";
}

// How long ago thread n was posted, in minutes: newer threads are younger.
long long PostedAgo(int thread, const ForumOptions &options) {
    // The newest thread was posted 3 minutes ago, and each older one 43 minutes before the next.
    // With `newestThread` 130, thread 128 gives 2 × 43 + 3 = 89 minutes.
    return (static_cast<long long>(options.newestThread) - thread) * 43 + 3;
}

// The forum writes the page of the list that a link stands on as the address's last number.
std::string ThreadHref(std::string_view baseUrl, long long thread, int page = 1, int listPage = 1) {
    // With an empty base the link is relative. `ThreadHref("", 12, 2, 3)` gives
    // "thread-12-2-3.html", which `ParseThreadPath` reads back as {12, 2}.
    std::string href(baseUrl);
    href += "thread-" + Num(thread) + "-" + Num(page) + "-" + Num(listPage) + ".html";
    return href;
}

// The link goes into an HTML attribute, so its separators are written as `&amp;`.
std::string ListHref(std::string_view baseUrl, int listPage) {
    std::string href(baseUrl);
    href += "forum.php?mod=guide&amp;view=new";
    // Page 1 carries no page parameter, which matches how `Answer` treats a missing page as 1.
    if (listPage > 1) {
        href += "&amp;page=" + Num(listPage);
    }
    return href;
}

// The meta tag declares GBK because every builder passes its finished page through `ToGbk()`.
std::string Head(std::string_view title) {
    std::string html;
    html += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n";
    html += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\n";
    html += "<title>";
    html += title;
    html += "</title>\n";
    html += kStyle;
    html += "\n</head>\n";
    return html;
}

// Both the navigation links and the search box sit on every page that calls this, so tests can
// reach them from anywhere.
std::string Header(std::string_view baseUrl) {
    std::string html = "<div id=\"hd\"><span class=\"logo\">";
    html += kForumName;
    html += "</span><span class=\"nav\"><a href=\"";
    html += baseUrl;
    html += "forum.php?mod=guide&amp;view=new\">最新发表</a><a href=\"";
    html += baseUrl;
    html += "forum.php?mod=guide&amp;view=hot\">热门</a><a href=\"";
    html += baseUrl;
    html += "forum.php?mod=guide&amp;view=digest\">精华</a></span>";
    // The search box of every page, which asks for a new window as the forum's own does.
    html +=
        "<form id=\"scbar_form\" method=\"post\" autocomplete=\"off\" "
        "action=\"search.php?searchsubmit=yes\" target=\"_blank\">"
        "<input type=\"hidden\" name=\"mod\" value=\"forum\">"
        "<input type=\"text\" name=\"srchtxt\" id=\"scbar_txt\" title=\"搜索\">"
        "<button type=\"submit\" name=\"searchsubmit\" id=\"scbar_btn\" "
        "value=\"true\">搜索</button>"
        "</form></div>\n";
    return html;
}

// Closes every full page with the forum's name and a note that its content is invented.
std::string Footer() {
    std::string html = "<div id=\"ft\">";
    html += kForumName;
    html += " · 仅供演示，内容均为虚构</div>\n";
    return html;
}

// `floor` 1 is the thread's opening post, labelled 楼主 both under the name and in the floor corner.
// Any other floor shows as 坛友 and "N#".
std::string Post(int floor, std::string_view author, long long minutesAgo,
                 std::string_view paragraphs) {
    std::string html = "<div class=\"post\">\n<div class=\"pls\"><div class=\"avatar\">";
    html += author.substr(0, 3);  // the first character: every name here is CJK, 3 bytes each
    html += "</div><b>";
    html += author;
    html += "</b>";
    html += floor == 1 ? "楼主" : "坛友";
    html += "</div>\n<div class=\"plc\"><span class=\"floor\">";
    html += floor == 1 ? std::string("楼主") : Num(floor) + "#";
    html += "</span><span class=\"time\">发表于 ";
    html += Ago(minutesAgo);
    html += "</span>\n";
    html += paragraphs;
    html += "</div>\n</div>\n";
    return html;
}

// An empty string counts as not numeric, so an empty query value or path part is rejected.
bool AllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Accepts only plain decimal digits, up to nine of them. The largest value, 999999999, still fits
// in an int, so the result of `from_chars` needs no check. "1234567890", "-1" and "" all give
// nothing.
std::optional<int> ParseNumber(std::string_view text) {
    if (!AllDigits(text) || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// `substr` clamps to the text's length, so a text shorter than the prefix never matches.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "thread-N-P-L.html" gives {N, P}; L, the page of the list the link stood on, is any number
// from 1 on.
std::optional<std::pair<int, int>> ParseThreadPath(std::string_view path) {
    constexpr std::string_view prefix = "thread-";
    constexpr std::string_view suffix = ".html";
    if (!StartsWith(path, prefix) || path.size() < prefix.size() + suffix.size() ||
        path.substr(path.size() - suffix.size()) != suffix) {
        return std::nullopt;
    }
    std::string_view middle =
        path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // The first dash ends the thread number and the last dash starts the list page. With exactly
    // two dashes the page lies between them. A third dash leaves a dash inside the page part,
    // which `ParseNumber` then rejects.
    const auto dash = middle.find('-');
    const auto lastDash = middle.rfind('-');
    if (dash == std::string_view::npos || lastDash == dash) {
        return std::nullopt;
    }
    const auto thread = ParseNumber(middle.substr(0, dash));
    const auto page = ParseNumber(middle.substr(dash + 1, lastDash - dash - 1));
    const auto listPage = ParseNumber(middle.substr(lastDash + 1));
    // The page number is passed back unchecked. Callers accept only 1 or 2.
    if (!thread || !page || !listPage || *listPage < 1) {
        return std::nullopt;
    }
    return std::pair{*thread, *page};
}

// The value of `name` in a query ("a=1&page=2"), or nothing.
std::optional<std::string_view> QueryValue(std::string_view query, std::string_view name) {
    // Walks the '&'-separated pairs and returns the first one named `name`. The value comes back
    // still form-encoded. "page" also matches "page=" with an empty value, but not "pages=2" and
    // not a bare "page" with no '='.
    std::size_t position = 0;
    while (position <= query.size()) {
        // The last pair has no '&' after it, so the end is clamped to the query's size. An empty
        // query gives one empty pair and the loop ends.
        const std::size_t end = std::min(query.find('&', position), query.size());
        const std::string_view pair = query.substr(position, end - position);
        if (pair.size() > name.size() && StartsWith(pair, name) && pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        position = end + 1;
    }
    return std::nullopt;
}

// The path of an absolute http address: "http://host:port/forum/" gives "/forum/".
std::string PathOf(std::string_view url) {
    const auto scheme = url.find("://");
    // Searching after "://" skips the scheme's slashes. Without a scheme, the first slash starts
    // the path, and no slash at all gives "/".
    const auto start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    return start == std::string_view::npos ? std::string("/") : std::string(url.substr(start));
}

// A form's field as it was sent ("a+b%C4%E3"): '+' is a blank, %XX a byte.
std::string FormDecode(std::string_view text) {
    // Decodes '+' to a space and %XX to one raw byte, giving the raw bytes that were sent.
    // `FromGbk` then reads them as GBK text.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // The two hex digits are checked above, so `stoi` always parses here. A '%' without
            // two hex digits after it is kept as it is.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Used for the search keyword, which is shown inside element text on the results page.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Bytes that may stand in an address's query as they are; every other one is percent-encoded.
std::string QueryEncode(std::string_view bytes) {
    // Letters, digits and "-_.~" pass through and every other byte becomes %XX in upper-case hex.
    // A space becomes "%20", and the byte 0xC4 becomes "%C4" (high nibble 0xC, low nibble 0x4).
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Header line for every generated page. It tells the browser the body is GBK, matching `Head()`'s
// meta tag.
constexpr std::string_view kHtmlType = "Content-Type: text/html; charset=gbk\r\n";
constexpr std::string_view kCommonScriptPath = "static/js/common.js";
// `LoginBox`'s script stores this text only when storage is empty. So the first visit reports an
// empty draft and later visits report this text.
constexpr std::string_view kSavedDraft = "draft-saved-by-the-page";

// Attachments other than 3 are served at "forum.php?" followed by this query and the aid.
constexpr std::string_view kAttachmentQuery = "mod=attachment&aid=";
// Attachment 3's address, kept percent-encoded. `Answer` matches the request target against it
// byte for byte.
constexpr std::string_view kStaticAttachmentPath =
    "data/attachment/forum/%E8%AF%BB%E4%B9%A6%E7%AC%94%E8%AE%B0.bin";

// Lists every attachment as a link with id "aidN", using the same address that `Answer` matches.
std::string AttachmentLinks(std::string_view baseUrl) {
    std::string html = "<div class=\"nav2\">附件：";
    for (const Attachment &attachment : Attachments()) {
        html += "<a id=\"aid" + Num(attachment.aid) + "\" href=\"";
        html += baseUrl;
        html += AttachmentPath(attachment.aid) + "\">" + attachment.fileName + "</a>";
    }
    html += "</div>\n";
    return html;
}

// Buttons that ask by the page's own boxes, as the forum's actions do (删除 asks by confirm()),
// each at a fixed place at the top of the page so that a test can click it. Every answer is
// shown on the page and sent to the forum as GET answer?..., where a test reads it.
std::string QuestionButtons(std::string_view baseUrl) {
    std::string html =
        "<div id=\"ask\" style=\"padding:10px;background:#fff;height:40px\">\n"
        "<style>#ask button{width:120px;height:40px;margin:0 10px 0 0;padding:0;"
        "vertical-align:top}</style>\n"
        "<button id=\"ask-confirm\" onclick=\"say('confirm=' + "
        "(confirm('确定要删除这条回复吗？') ? 'yes' : 'no'))\">删除回复</button>"
        "<button id=\"ask-loop\" onclick=\"for (var i = 1; i <= 30; i++) "
        "confirm('第 ' + i + ' 次提问'); say('loop=done')\">连续提问</button>"
        "<button id=\"ask-alert\" onclick=\"alert('回复已保存为草稿。'); "
        "say('alert=closed')\">保存草稿</button>"
        "<button id=\"ask-prompt\" onclick=\"var v = prompt('请输入您的昵称：', '游客'); "
        "say('prompt=' + (v === null ? 'null' : encodeURIComponent(v)))\">修改昵称</button>"
        // A box in the engine's own leave words, again and again; and a box before each reload
        // of the page, which goes on by itself once started.
        "<button id=\"ask-leave-loop\" onclick=\"for (;;) {"
        " confirm('您确定要离开此页面吗？ 您所做的更改不会被保存。');"
        " confirm('Are you sure you want to leave this page? Changes that you made may not be"
        " saved.'); }\">离开提问</button>"
        "<button id=\"ask-reload-loop\" onclick=\"sessionStorage.setItem('boxLoop', '1');"
        " alert('页面即将刷新。'); location.reload()\">刷新提问</button>"
        "<script>if (sessionStorage.getItem('boxLoop')) {"
        " new Image().src = 'answer?reload'; alert('页面又刷新了。'); location.reload(); }"
        "</script>"
        "<span id=\"answer\"></span>\n<script>function say(what) {"
        " document.getElementById('answer').textContent = what;"
        " new Image().src = '";
    // `say()` appends its text to "<base>answer?", so each answer arrives as a request under the
    // base path. `Answer` records it before routing; the path itself matches no route and gets the
    // 404 page. Tests read the answer from `requests()` or `waitForRequest()`.
    html += baseUrl;
    html += "answer?' + what; }</script>\n</div>\n";
    return html;
}

// The new-thread editor as the forum has it: a title field and a rich-text editor in a frame
// of its own (written by script, then made editable), here beside an editable frame from
// another origin (the same forum under "localhost"). Each at a fixed place at the top of the
// page, so that a test can click into it; Enter in the title field sends the form.
// The login box at the top of threads ending in 8, its name field taking the keys at once, as
// the forum's login page does; 自动登录 (cookietime) makes the login cookie one that a browser
// keeps. The page loads the forum's common script, which the forum lets browsers keep a day, and
// saves a draft in the page's local storage as the forum's editor does; it reports what it found
// saved there by GET misc.php?mod=draft&saved=TEXT.
std::string LoginBox(std::string_view baseUrl) {
    // The form posts to member.php with action=login, which `Answer` passes to `LoginReply`.
    std::string html = "<div class=\"box\" id=\"lsform\">\n<form method=\"post\" action=\"";
    html += baseUrl;
    html +=
        "member.php?mod=logging&amp;action=login&amp;loginsubmit=yes\">\n"
        "<input type=\"text\" name=\"username\" id=\"ls_username\" title=\"用户名\" autofocus>\n"
        "<input type=\"password\" name=\"password\" id=\"ls_password\" title=\"密码\">\n"
        "<label><input type=\"checkbox\" name=\"cookietime\" id=\"ls_cookietime\" "
        "value=\"2592000\">自动登录</label>\n"
        "<button type=\"submit\" id=\"ls_submit\">登录</button>\n</form>\n</div>\n<script src=\"";
    html += baseUrl;
    html += std::string(kCommonScriptPath);
    // Each load reports the stored draft, empty if there is none, in a misc.php request that
    // `Answer` answers with an empty 204. Only the recorded target matters.
    html +=
        "\"></script>\n"
        "<script>(function () { var saved = localStorage.getItem('demo_draft');"
        " new Image().src = 'misc.php?mod=draft&saved=' +"
        " encodeURIComponent(saved === null ? '' : saved);"
        " if (saved === null) localStorage.setItem('demo_draft', '";
    html += std::string(kSavedDraft);
    html += "'); })();</script>\n";
    return html;
}

std::string WritingBox(std::string_view baseUrl) {
    std::string otherOrigin(baseUrl);
    if (const auto at = otherOrigin.find("//127.0.0.1"); at != std::string::npos) {
        otherOrigin.replace(at + 2, 9, "localhost");
    }
    // On submit, the script copies the written frame's body HTML into the hidden `message` field,
    // because a frame's content is not itself a form field.
    std::string html =
        "<form id=\"postform\" method=\"post\" style=\"margin:0;padding:10px;background:#fff\""
        " onsubmit=\"document.getElementById('message').value ="
        " document.getElementById('editor').contentDocument.body.innerHTML\" action=\"";
    html += baseUrl;
    html +=
        "forum.php?mod=post&amp;action=newthread&amp;fid=2\">\n"
        "<input id=\"subject\" name=\"subject\" style=\"display:block;box-sizing:border-box;"
        "width:400px;height:30px;margin:0\">\n"
        "<iframe id=\"editor\" title=\"正文\" style=\"display:block;box-sizing:border-box;"
        "width:400px;height:80px;margin:10px 0 0;border:1px solid #999\"></iframe>\n"
        "<iframe id=\"remote\" title=\"附言\" src=\"";
    html += otherOrigin;
    html +=
        "edit-frame.html\" style=\"display:block;box-sizing:border-box;width:400px;height:80px;"
        "margin:10px 0 0;border:1px solid #999\"></iframe>\n"
        "<input type=\"hidden\" id=\"message\" name=\"message\">\n"
        "<button type=\"submit\" id=\"postsubmit\">发表帖子</button>\n</form>\n"
        "<script>(function () { var d = document.getElementById('editor').contentWindow.document;"
        " d.open(); d.write('<html><body style=\"margin:4px\"></body></html>'); d.close();"
        " d.designMode = 'on'; })();</script>\n";
    return html;
}

// Streams one attachment. The header always gives the full body's length, even when the reply is
// cut short.
loopback::Reply AttachmentReply(const Attachment &attachment) {
    const std::string body = AttachmentBody(attachment.aid);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + attachment.type + "\r\n";
    if (!attachment.disposition.empty()) {
        head += "Content-Disposition: " + attachment.disposition + "\r\n";
    }
    head += "Content-Length: " + Num(static_cast<long long>(body.size())) + "\r\n\r\n";
    loopback::Reply reply;
    reply.send(std::move(head));
    // When `resetAfter` is set, only that many bytes are sent and then the connection is reset. A
    // `pieceSize` of 0 means one piece holding everything up to `end`.
    const std::size_t end = attachment.resetAfter != 0 ? attachment.resetAfter : body.size();
    const std::size_t piece = attachment.pieceSize != 0 ? attachment.pieceSize : end;
    // For example, a 1 MiB body with `resetAfter` 256 KiB and `pieceSize` 64 KiB goes out as four
    // 64 KiB pieces, each followed by the pause, then a reset.
    for (std::size_t at = 0; at < end; at += piece) {
        reply.send(body.substr(at, std::min(piece, end - at)));
        if (attachment.piecePause.count() > 0) {
            reply.pause(attachment.piecePause);
        }
    }
    if (attachment.resetAfter != 0) {
        reply.reset();
    }
    return reply;
}

}  // namespace

// Built once on first use and shared by the link list, the routing in `Answer` and
// `AttachmentBody`.
const std::vector<Attachment> &Attachments() {
    using namespace std::chrono_literals;
    static const std::vector<Attachment> attachments = [] {
        std::vector<Attachment> list;
        // Attachment 1 names its file twice: an ASCII `filename` and a percent-encoded UTF-8
        // `filename*`.
        list.push_back(
            {1,
             "attachment; filename=\"notes.txt\"; "
             "filename*=UTF-8''%E5%B8%96%E5%AD%90%E9%99%84%E4%BB%B6%20%E8%AF%B4%E6%98%8E.txt",
             "text/plain; charset=gbk", "帖子附件 说明.txt", 3000});
        // The file name is put into the header as raw GBK bytes.
        list.push_back({2, "attachment; filename=\"" + ToGbk("骑行路线图.zip") + "\"",
                        "application/zip", "骑行路线图.zip", 70000});
        // Attachment 3 has no Content-Disposition header at all and is served at a static file
        // address.
        list.push_back({3, "", "application/octet-stream", "读书笔记.bin", 5000});
        // Attachment 4 is sent slowly, in pieces with a pause after each one.
        list.push_back({4, "attachment; filename=\"" + ToGbk("大文件.bin") + "\"",
                        "application/octet-stream", "大文件.bin", 2u << 20, 32u << 10, 300ms});
        // Attachment 5 is also paced, and is reset part-way through.
        list.push_back({5, "attachment; filename=\"" + ToGbk("断开.bin") + "\"",
                        "application/octet-stream", "断开.bin", 1u << 20, 64u << 10, 50ms,
                        256u << 10});
        // The slow one's name again, whole at once: a second download of that name while the
        // first still runs.
        list.push_back({6, "attachment; filename=\"" + ToGbk("大文件.bin") + "\"",
                        "application/octet-stream", "大文件.bin", 40000});
        return list;
    }();
    return attachments;
}

// Builds `size` bytes that are the same on every call for a given aid, so repeated downloads can
// be compared. An unknown aid gives an empty body.
std::string AttachmentBody(int aid) {
    for (const Attachment &attachment : Attachments()) {
        if (attachment.aid != aid) {
            continue;
        }
        std::string body(attachment.size, '\0');
        // Each aid starts from its own state, so no two attachments share content.
        std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(aid);
        // Each byte is the low 8 bits of the state after a xorshift step: left by 13, right by 17,
        // left by 5.
        for (char &byte : body) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state & 0xff);
        }
        return body;
    }
    return {};
}

// Paths are relative to the base address. `AttachmentLinks` prepends the base, and `Answer`
// compares against the target with the base path removed.
std::string AttachmentPath(int aid) {
    if (aid == 3) {
        return std::string(kStaticAttachmentPath);
    }
    return "forum.php?" + std::string(kAttachmentQuery) + Num(aid);
}

// Encodes with Qt's GB18030 encoder. Every builder runs its UTF-8 page through this once, as the
// last step.
std::string ToGbk(std::string_view utf8) {
    QStringEncoder encoder("GB18030");
    const QByteArray bytes =
        encoder.encode(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Decodes with the same codec, the reverse of `ToGbk`, for bytes that came back from a browser.
std::string FromGbk(std::string_view gbk) {
    QStringDecoder decoder("GB18030");
    const QString text =
        decoder.decode(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())));
    return text.toUtf8().toStdString();
}

// Lays out `listPageRows` threads per page, newest first. A row count of 0 or less puts every
// thread on one page.
std::string NewestListPage(std::string_view baseUrl, const ForumOptions &options, int page) {
    const long long threads =
        static_cast<long long>(options.newestThread) - options.firstThread + 1;
    // With first 100, newest 130 and 10 rows there are 31 threads, so pages = (31 + 9) / 10 = 4.
    const long long perPage =
        options.listPageRows > 0 ? options.listPageRows : std::max(threads, 1LL);
    const long long pages = threads > 0 ? (threads + perPage - 1) / perPage : 1;
    // The rows of this page, newest first: top down to bottom (none when bottom is above top).
    const long long top =
        page >= 1 ? static_cast<long long>(options.newestThread) - (page - 1LL) * perPage
                  : static_cast<long long>(options.firstThread) - 1;
    // In that example, page 2 has top = 130 − 10 = 120 and bottom = 111, and page 4 has 100 down
    // to 100. Page 5 has top 90, below bottom 100, so it shows no rows. Page 0 starts below
    // `firstThread` and also shows none.
    const long long bottom = std::max<long long>(options.firstThread, top - perPage + 1);
    std::string html = Head(std::string("最新发表 - ") + std::string(kForumName));
    html += "<body>\n";
    html += Header(baseUrl);
    html += "<div id=\"wp\">\n<div id=\"pt\">";
    html += kForumName;
    html += "&nbsp;&rsaquo;&nbsp;最新发表</div>\n<div class=\"box\">\n<h2>最新发表</h2>\n";
    html += "<table class=\"tl\" summary=\"最新发表\" cellspacing=\"0\" cellpadding=\"0\">\n";
    html += "<tr class=\"hdr\">\n<td></td><td>标题</td><td>作者</td><td>回复/查看</td>\n</tr>\n";
    // Each row opens as the viewer's markers describe, newest thread first: the current
    // generation with CRLF line ends and relative links, the earlier one with LF and links on
    // the base address.
    const std::string_view eol = options.oldListShape ? "\n" : "\r\n";
    // `oldListShape` chooses between the two row shapes. The earlier shape also drops
    // `target="_blank"` from the title link.
    const std::string_view linkBase = options.oldListShape ? baseUrl : std::string_view();
    for (long long n = top; n >= bottom; --n) {
        const auto thread = static_cast<int>(n);
        // The list page is built into each thread link's last number.
        const std::string href = ThreadHref(linkBase, n, 1, page);
        html += "<tbody id=\"normalthread_" + Num(n) + "\">" + std::string(eol) + "<tr>" +
                std::string(eol) + "<td class=\"icn\">" + std::string(eol);
        // With `listMarkers` the icon cell is also a new-window link to the thread. Without it,
        // the cell holds only the icon.
        if (options.listMarkers) {
            html += "<a href=\"" + href + "\" title=\"新窗口打开\" target=\"_blank\">" +
                    std::string(eol) + "<span class=\"ico\"></span></a>" + std::string(eol);
        } else {
            html += "<span class=\"ico\"></span>" + std::string(eol);
        }
        html += "</td>" + std::string(eol);
        html +=
            "<th class=\"common\">" + std::string(eol) + "<a href=\"" + href +
            (options.oldListShape ? "\" class=\"xst\">" : "\" target=\"_blank\" class=\"xst\" >");
        html += Pick(kTitles, n);
        html += "</a>";
        // Only the newest thread carries the "New" tag.
        if (n == options.newestThread) {
            html += "<span class=\"new\">New</span>";
        }
        html += std::string(eol) + "</th>" + std::string(eol) + "<td class=\"by\"><cite>";
        html += Pick(kAuthors, n);
        // The time comes from the same `PostedAgo` value that the thread's first post shows.
        html += "</cite><em>" + Ago(PostedAgo(thread, options)) + "</em></td>" + std::string(eol);
        // The last reply, through the forum's redirect to the page and post that holds it.
        html += "<td class=\"num\">" + Num((n * 7) % 23 + 2) + " / " + Num((n * 37) % 900 + 60) +
                " <a class=\"lastpost\" href=\"" + std::string(linkBase) +
                "forum.php?mod=redirect&amp;tid=" + Num(n) +
                "&amp;goto=lastpost#lastpost\">最后回复</a></td>" + std::string(eol) + "</tr>" +
                std::string(eol) + "</tbody>" + std::string(eol);
    }
    html += "</table>\n";
    if (pages > 1) {
        html += "<div class=\"pg\">";
        for (long long p = 1; p <= pages; ++p) {
            // The current page is shown unlinked in `<strong>`. A "next" link follows every page
            // but the last.
            html += p == page ? "<strong>" + Num(p) + "</strong>"
                              : "<a href=\"" + ListHref(baseUrl, static_cast<int>(p)) + "\">" +
                                    Num(p) + "</a>";
        }
        if (page < pages) {
            html += "<a href=\"" + ListHref(baseUrl, page + 1) + "\" class=\"nxt\">下一页</a>";
        }
        html += "</div>\n";
    }
    html += "</div>\n</div>\n";
    html += Footer();
    html += "</body>\n</html>\n";
    return ToGbk(html);
}

std::string ThreadPage(std::string_view baseUrl, int thread, int page,
                       const ForumOptions &options) {
    // The title uses the same pool index as in the list, so the two always agree.
    const std::string_view title = Pick(kTitles, thread);
    std::string html = Head(std::string(title) + " - " + std::string(kForumName));
    html += "<body>\n";
    // Thread numbers ending in 3, 4 or 8 get test widgets ahead of the header on their first page.
    // This places them at a fixed spot at the very top.
    if (page <= 1 && thread % 10 == 3) {
        html += QuestionButtons(baseUrl);
    }
    if (page <= 1 && thread % 10 == 4) {
        html += WritingBox(baseUrl);
    }
    if (page <= 1 && thread % 10 == 8) {
        html += LoginBox(baseUrl);
    }
    html += Header(baseUrl);
    html += "<div id=\"wp\">\n<div id=\"pt\"><a href=\"";
    html += baseUrl;
    html += "forum.php?mod=guide&amp;view=new\">";
    html += kForumName;
    html += "</a>&nbsp;&rsaquo;&nbsp;主题 " + Num(thread) +
            (page > 1 ? "&nbsp;&rsaquo;&nbsp;第 " + Num(page) + " 页" : "") + "</div>\n";
    html += "<div class=\"box\">\n<h1>";
    html += title;
    // View and reply counts use the same formulas as the list rows: views 60 to 959, replies 2 to
    // 24.
    html += "</h1>\n<div class=\"meta\">主题编号 " + Num(thread) + " · 查看 " +
            Num((thread * 37LL) % 900 + 60) + " · 回复 " + Num((thread * 7LL) % 23 + 2) +
            "</div>\n";

    const long long ago = PostedAgo(thread, options);
    // Page 1 holds floors 1 and 2 and page 2 holds floors 3 and 4, so floor 4 is the last reply,
    // as the lastpost redirect in `Answer` assumes.
    if (page <= 1) {
        std::string text = "<p>";
        text += Pick(kParagraphs, thread);
        text += "</p>\n<p>";
        text += Pick(kParagraphs, thread + 3);
        text += "</p>\n<p>";
        text += Pick(kParagraphs, thread + 5);
        text += "</p>\n";
        html += Post(1, Pick(kAuthors, thread), ago, text);
        // Later floors are posted 20, 30 or 40 minutes after the thread, and never less than 1
        // minute ago. The newest thread, 3 minutes old, shows 1 minute on every reply.
        html += Post(2, Pick(kAuthors, thread + 3), ago > 20 ? ago - 20 : 1,
                     "<p>" + std::string(Pick(kReplies, thread)) + "</p>\n");
    } else {
        html += Post(3, Pick(kAuthors, thread + 5), ago > 30 ? ago - 30 : 1,
                     "<p>" + std::string(Pick(kReplies, thread + 2)) + "</p>\n");
        html += Post(4, Pick(kAuthors, thread), ago > 40 ? ago - 40 : 1,
                     "<p>谢谢大家的回复，我会继续更新的。</p>\n");
    }

    // Thread numbers ending in 5 list every attachment on their first page.
    if (page <= 1 && thread % 10 == 5) {
        html += AttachmentLinks(baseUrl);
    }
    html += "<div class=\"pg\">";
    // Every thread has exactly two pages. The one being shown is unlinked, and page 1 also gets a
    // "next" link.
    html +=
        page <= 1 ? "<strong>1</strong>" : "<a href=\"" + ThreadHref(baseUrl, thread) + "\">1</a>";
    html += page == 2 ? std::string("<strong>2</strong>")
                      : "<a href=\"" + ThreadHref(baseUrl, thread, 2) + "\">2</a>";
    if (page <= 1) {
        html += "<a href=\"" + ThreadHref(baseUrl, thread, 2) + "\" class=\"nxt\">下一页</a>";
    }
    html += "</div>\n</div>\n";

    html += "<div class=\"box\">\n<div class=\"nav2\">";
    // Previous and next links appear only inside [`firstThread`, `newestThread`]. The next-thread
    // link opens a new window.
    if (thread > options.firstThread) {
        html += "<a href=\"" + ThreadHref(baseUrl, thread - 1LL) + "\">&lsaquo; 上一主题</a>";
    }
    if (thread < options.newestThread) {
        html += "<a href=\"" + ThreadHref(baseUrl, thread + 1LL) +
                "\" target=\"_blank\">下一主题 &rsaquo;</a>";
    }
    html += "<a href=\"";
    html += baseUrl;
    html += "forum.php?mod=guide&amp;view=new\">返回最新发表</a></div>\n";
    // The related-threads frame loads from "frame-N.html", which `Answer` serves through
    // `FramePage`.
    html += "<iframe src=\"";
    html += baseUrl;
    html += "frame-" + Num(thread) + ".html\" title=\"相关主题\"></iframe>\n</div>\n";
    // The reply box that a reader types into, as the forum's own quick reply, with a file to
    // attach and its send button.
    html +=
        "<div class=\"box\" id=\"f_pst\">\n<h2>快速回复</h2>\n<p><a id=\"fastpostadvanced\" "
        "href=\"";
    html += baseUrl;
    html += "forum.php?mod=post&amp;action=reply&amp;tid=" + Num(thread) +
            "\">高级模式</a></p>\n<form method=\"post\" "
            "enctype=\"multipart/form-data\" action=\"";
    html += baseUrl;
    html += "forum.php?mod=post&amp;action=reply&amp;tid=" + Num(thread) +
            "\">\n<textarea id=\"fastpostmessage\" name=\"message\" rows=\"4\"></textarea>\n"
            "<input type=\"file\" id=\"fastpostattach\" name=\"attach\">\n"
            "<button type=\"submit\" id=\"fastpostsubmit\">发表回复</button>\n"
            "</form>\n</div>\n</div>\n";
    // The editor of threads ending in 6 guards its draft, as rich editors do.
    if (thread % 10 == 6) {
        // The page asks before it is left only while the quick-reply box holds text. An empty box
        // lets the page go without asking.
        html +=
            "<script>window.addEventListener('beforeunload', function (e) {"
            " if (document.getElementById('fastpostmessage').value) {"
            " e.preventDefault(); e.returnValue = ''; } });</script>\n";
    }
    html += Footer();
    html += "</body>\n</html>\n";
    return ToGbk(html);
}

// Links thread−2 and thread+2 when they fall in range. For the first thread only thread+2 appears,
// and for the newest only thread−2.
std::string FramePage(std::string_view baseUrl, int thread, const ForumOptions &options) {
    std::string html = Head("相关主题");
    html += "<body style=\"background:#fff\">\n<div class=\"box\" style=\"border:0;margin:0\">\n";
    html += "<h2>相关主题</h2>\n<div class=\"nav2\">";
    // Two neighbours inside the range, opened in a new window as the forum's sidebars do.
    for (long long other : {thread - 2LL, thread + 2LL}) {
        if (other >= options.firstThread && other <= options.newestThread) {
            html += "<a href=\"" + ThreadHref(baseUrl, other) + "\" target=\"_blank\">";
            html += Pick(kTitles, other);
            html += "</a>";
        }
    }
    html += "</div>\n</div>\n</body>\n</html>\n";
    return ToGbk(html);
}

// `thread` is written into the form's address as it is given. `Answer` passes only a number
// already checked against the range.
std::string FullReplyPage(std::string_view baseUrl, std::string_view thread) {
    std::string html = Head(std::string("发表回复 - ") + std::string(kForumName));
    html += "<body>\n";
    html += Header(baseUrl);
    // As the forum's editor does it: the frame is made editable and then written afresh, once
    // the page has loaded. The form refuses a message shorter than 10 characters, as the forum's
    // own check does, without sending anything.
    html +=
        "<div id=\"wp\">\n<div class=\"box\">\n<h2>发表回复</h2>\n"
        "<form id=\"postform\" method=\"post\" style=\"margin:0;padding:10px;background:#fff\""
        " onsubmit=\"return validate(this)\" action=\"";
    html += baseUrl;
    html += "forum.php?mod=post&amp;action=reply&amp;tid=";
    // The submit goes to the same mod=post address as the quick reply, so `Answer` answers it with
    // `ReplyPostedPage`.
    html += thread;
    html +=
        "&amp;replysubmit=yes\">\n"
        "<input id=\"subject\" name=\"subject\" placeholder=\"标题（可选）\" "
        "style=\"display:block;box-sizing:border-box;width:400px;height:30px;margin:0 0 10px\">\n"
        "<iframe id=\"e_iframe\" title=\"正文\" style=\"display:block;box-sizing:border-box;"
        "width:400px;height:120px;margin:0;border:1px solid #999\"></iframe>\n"
        "<textarea id=\"e_textarea\" name=\"message\" style=\"display:none\"></textarea>\n"
        "<button type=\"submit\" id=\"postsubmit\" style=\"display:block;width:120px;height:30px;"
        "margin:10px 0 0\">参与/回复主题</button>\n"
        "<p id=\"posterror\"></p>\n</form>\n</div>\n</div>\n"
        "<script>function validate(form) {"
        " var doc = document.getElementById('e_iframe').contentWindow.document;"
        " var text = doc.body ? doc.body.textContent : '';"
        " form.message.value = doc.body ? doc.body.innerHTML : '';"
        " if (text.length < 10) {"
        "  document.getElementById('posterror').textContent = '您的帖子长度不符合要求（至少 10 "
        "个字符）';"
        "  return false; }"
        " return true; }\n"
        "window.addEventListener('load', function () {"
        " var editdoc = document.getElementById('e_iframe').contentWindow.document;"
        " editdoc.designMode = 'on';"
        " editdoc.open('text/html', 'replace');"
        " editdoc.write('<html><head></head><body style=\"margin:4px\"></body></html>');"
        " editdoc.close(); });</script>\n";
    html += Footer();
    html += "</body>\n</html>\n";
    return ToGbk(html);
}

// The "localhost" frame that `WritingBox` shows: one editable div with no stylesheet.
std::string EditFramePage() {
    return ToGbk(
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\n"
        "<title>附言</title>\n</head>\n<body style=\"margin:0\">\n"
        "<div id=\"note\" contenteditable=\"true\" style=\"min-height:76px;padding:2px\"></div>\n"
        "</body>\n</html>\n");
}

std::string ReplyPostedPage(std::string_view baseUrl, std::string_view thread) {
    std::string html = Head(std::string("提示信息 - ") + std::string(kForumName));
    html += "<body>\n";
    html += Header(baseUrl);
    html += "<div id=\"wp\">\n<div class=\"box\">\n<h2>提示信息</h2>\n";
    html += "<div class=\"plc\"><p><img src=\"";
    html += baseUrl;
    html += "static/image/common/right.gif\" alt=\"\"> 非常感谢，回复发布成功。</p>\n<p><a href=\"";
    // A missing or non-numeric tid gives a link to thread 0.
    html += ThreadHref(baseUrl, ParseNumber(thread).value_or(0));
    html += "\">返回主题</a></p></div>\n</div>\n</div>\n";
    html += Footer();
    html += "</body>\n</html>\n";
    return ToGbk(html);
}

// Sent with status 404 for every address that no route claims, including ones outside the base
// path.
std::string NotFoundPage(std::string_view baseUrl) {
    std::string html = Head(std::string("提示信息 - ") + std::string(kForumName));
    html += "<body>\n";
    html += Header(baseUrl);
    html += "<div id=\"wp\">\n<div class=\"box\">\n<h2>提示信息</h2>\n";
    html += "<div class=\"plc\"><p>抱歉，您访问的页面不存在或已被删除。</p>\n<p><a href=\"";
    html += baseUrl;
    html += "forum.php?mod=guide&amp;view=new\">返回最新发表</a></p></div>\n</div>\n</div>\n";
    html += Footer();
    html += "</body>\n</html>\n";
    return ToGbk(html);
}

// Shown for search.php without a completed search.
std::string SearchPage(std::string_view baseUrl) {
    std::string html = Head(std::string("搜索 - ") + std::string(kForumName));
    html += "<body>\n";
    html += Header(baseUrl);
    html += "<div id=\"wp\">\n<div class=\"box\">\n<h2>搜索</h2>\n<div class=\"plc\">";
    // Sent by GET, and like the box at the top it asks for a new window.
    html +=
        "<form id=\"searchform\" method=\"get\" action=\"search.php\" target=\"_blank\">"
        "<input type=\"hidden\" name=\"mod\" value=\"forum\">"
        "<input type=\"text\" name=\"srchtxt\" id=\"srchtxt\" title=\"关键词\">"
        "<input type=\"hidden\" name=\"searchsubmit\" value=\"yes\">"
        "<button type=\"submit\" id=\"searchbtn\">搜索</button></form>";
    html += "</div>\n</div>\n</div>\n";
    html += Footer();
    html += "</body>\n</html>\n";
    return ToGbk(html);
}

std::string SearchResultsPage(std::string_view baseUrl, std::string_view keyword,
                              const ForumOptions &options) {
    // The keyword arrives form-encoded with GBK bytes. It is decoded to bytes, read as GBK, then
    // HTML-escaped for display.
    const std::string words = EscapeHtml(FromGbk(FormDecode(keyword)));
    std::string html = Head(std::string("搜索结果 - ") + std::string(kForumName));
    html += "<body>\n";
    html += Header(baseUrl);
    html += "<div id=\"wp\">\n<div class=\"box\">\n<h2>搜索结果</h2>\n<div class=\"plc\">";
    html += "<p>关键字：<b id=\"keyword\">" + words + "</b></p>\n<ul id=\"results\">\n";
    // Lists the newest three threads in range, whatever the keyword. With `newestThread` 130 these
    // are 130, 129 and 128, or fewer when `firstThread` is closer.
    for (long long n = options.newestThread;
         n >= std::max<long long>(options.firstThread, options.newestThread - 2LL); --n) {
        // The keyword is re-encoded from its raw bytes, so the highlight parameter carries the
        // same GBK bytes as the search.
        html += "<li><a href=\"forum.php?mod=viewthread&amp;tid=" + Num(n) +
                "&amp;highlight=" + QueryEncode(FormDecode(keyword)) + "\" target=\"_blank\">";
        html += Pick(kTitles, n);
        html += "</a></li>\n";
    }
    html += "</ul></div>\n</div>\n</div>\n";
    html += Footer();
    html += "</body>\n</html>\n";
    return ToGbk(html);
}

// The timer starts at once and runs until the page closes. Each tick opens a window, submits a
// form into a new one and counts itself in `#tries`.
std::string PopUpPage(std::string_view baseUrl) {
    std::string html = Head(std::string("推广 - ") + std::string(kForumName));
    html += "<body>\n";
    html += Header(baseUrl);
    html +=
        "<div id=\"wp\">\n<div class=\"box\">\n<h2>推广</h2>\n"
        "<form id=\"adform\" method=\"post\" action=\"search.php?searchsubmit=yes\" "
        "target=\"_blank\"><input type=\"hidden\" name=\"srchtxt\" value=\"ad\"></form>\n"
        "<p id=\"tries\">0</p>\n</div>\n</div>\n";
    // Twice a second, with nobody's click: a window of its own and a form sent to a new one.
    html +=
        "<script>setInterval(function () {"
        " window.open('thread-950-1-1.html');"
        " document.getElementById('adform').requestSubmit();"
        " var t = document.getElementById('tries'); t.textContent = +t.textContent + 1;"
        " }, 500);</script>\n";
    html += Footer();
    html += "</body>\n</html>\n";
    return ToGbk(html);
}

// The login: a session cookie always, and the login cookie for 30 days when 自动登录 was ticked
// (a session cookie otherwise); then back to the page that sent it.
loopback::Reply LoginReply(const std::string &base, const loopback::Request &request) {
    // Shared by every login, so the first login gets session "s1", the next "s2", and so on.
    static std::atomic<int> sessions{0};
    // The user name goes into the cookie as it was sent, still form-encoded. An empty or missing
    // name logs in as "reader".
    const std::string user(QueryValue(request.body, "username").value_or(""));
    // Only whether cookietime was sent matters, not its value. Max-Age 2592000 is 30 × 86400
    // seconds.
    const bool keep = QueryValue(request.body, "cookietime").has_value();
    std::string headers = "Set-Cookie: demo_sid=s" + Num(++sessions) + "; Path=/; HttpOnly\r\n";
    headers += "Set-Cookie: demo_auth=" + (user.empty() ? std::string("reader") : user) +
               (keep ? "; Max-Age=2592000" : "") + "; Path=/\r\n";
    // Without a Referer the login goes back to the forum's base address.
    std::string referer = request.header("Referer");
    if (referer.empty()) {
        referer = base;
    }
    return loopback::Reply::Http(302, {}, headers + "Location: " + referer + "\r\n");
}

// A page of window-opening controls with fixed ids. Some open at once, some after 1.5 s, and one
// form submits at once while another submits after 1.5 s. A document-wide click handler opens
// thread 955 for any click that misses them.
std::string ActsPage() {
    std::string html = Head(std::string("点击 - ") + std::string(kForumName));
    html +=
        "<body>\n<div id=\"wp\">\n"
        "<p id=\"plain\" "
        "style=\"padding:10px\">这是一段正文。广告脚本在页面任何地方的点击上打开新窗口。</p>\n"
        "<p><button id=\"open-button\" "
        "onclick=\"window.open('thread-951-1-1.html')\">注册</button>\n"
        "<a id=\"open-link\" href=\"javascript:;\" "
        "onclick=\"window.open('thread-952-1-1.html')\">分享</a>\n"
        "<span id=\"open-image\" style=\"display:inline-block;width:40px;height:20px;"
        "background:#ccc\">图</span>\n"
        "<button id=\"later-button\" onclick=\"setTimeout(function () {"
        " window.open('thread-953-1-1.html'); }, 1500)\">稍后打开</button>\n"
        "<input id=\"later-field\" title=\"回复\" onkeydown=\"setTimeout(function () {"
        " window.open('thread-954-1-1.html'); }, 1500)\"></p>\n"
        "<form id=\"submitform\" method=\"post\" action=\"search.php?searchsubmit=yes\""
        " target=\"_blank\"><input type=\"hidden\" name=\"srchtxt\" value=\"bysubmit\"></form>\n"
        "<form id=\"laterform\" method=\"post\" action=\"search.php?searchsubmit=yes\""
        " target=\"_blank\"><input type=\"hidden\" name=\"srchtxt\" value=\"later\"></form>\n"
        "<p><button id=\"submit-button\" type=\"button\""
        " onclick=\"document.getElementById('submitform').submit()\">发送</button>\n"
        "<button id=\"later-submit\" type=\"button\" onclick=\"setTimeout(function () {"
        " document.getElementById('laterform').requestSubmit(); }, 1500)\">稍后发送</button></p>\n"
        "</div>\n"
        // An image viewer's handler set as a property; the advertising script: a window on a
        // click anywhere but on the page's controls.
        "<script>document.getElementById('open-image').onclick = function () {"
        " window.open('thread-956-1-1.html'); };"
        " document.addEventListener('click', function (e) {"
        " if (!e.target.closest('a, button, input, #open-image'))"
        " window.open('thread-955-1-1.html'); });</script>\n"
        "</body>\n</html>\n";
    return ToGbk(html);
}

// Every 400 ms the page sends itself to attachment 6's address again and counts each try in
// `#tries`.
std::string DownloadLoopPage(std::string_view baseUrl) {
    std::string html = Head(std::string("下载 - ") + std::string(kForumName));
    html +=
        "<body>\n<p id=\"tries\">0</p>\n<script>setInterval(function () {"
        " var t = document.getElementById('tries'); t.textContent = +t.textContent + 1;"
        " location.href = '";
    html += baseUrl;
    html += AttachmentPath(6) + "'; }, 400);</script>\n</body>\n</html>\n";
    return ToGbk(html);
}

// Everything the forum shares between its public methods and the server's answering threads.
struct DemoForum::State {
    // The handler captures `this`. This is safe because `server` is declared last, so it is
    // destroyed first.
    explicit State(ForumOptions forumOptions)
        : options(std::move(forumOptions)),
          server([this](const loopback::Request &request) { return Answer(request); }) {}

    loopback::Reply Answer(const loopback::Request &request);
    loopback::Reply AnswerNewestList(const std::string &base, int page);
    loopback::Reply AnswerThread(std::string page);
    loopback::Reply AnswerSuggestion();

    ForumOptions options;
    // Set by `setBaseUrl`. When not empty, the next `start` uses it in place of the loopback
    // address.
    std::string fixedBaseUrl;
    // The address written into pages. `start` sets it under `mutex`, and `Answer` copies it once
    // per request.
    std::string baseUrl;
    // Path part of `baseUrl`. Requests whose path does not start with it are answered with 404,
    // apart from the qq.txt and moved.txt routes.
    std::string basePath = "/";

    // Guards every field from `record` to `feedback`. Each change that a waiting answer depends on
    // is followed by a notify on `changed`.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Every request, in arrival order. `waitForRequest`'s `skip` counts into this vector.
    std::vector<loopback::Request> record;
    bool holdList = false;
    ThreadHold threadHold = ThreadHold::None;
    bool stopping = false;
    bool redirectPlain = false;
    // Served in place of the generated first list page while it is not empty. An empty string goes
    // back to the generated page.
    std::string listOverride;
    FeedbackAnswer feedback;

    // A separate lock, so the observer runs without `mutex` held and may call `requests()`.
    std::mutex observerMutex;
    std::function<void(const loopback::Request &)> observer;

    // Last, so that it stops, and no handler runs any more, before the rest goes away.
    loopback::LoopbackServer server;
};

// Waits out `listDelay` first, then for any hold. `stop` cuts both waits short.
loopback::Reply DemoForum::State::AnswerNewestList(const std::string &base, int listPage) {
    std::string page;
    {
        std::unique_lock lock(mutex);
        // A zero delay returns at once. A stop during the delay ends it early.
        changed.wait_for(lock, options.listDelay, [this] { return stopping; });
        changed.wait(lock, [this] { return !holdList || stopping; });
        // The override replaces only page 1. Other pages are always generated.
        if (listPage == 1) {
            page = listOverride;
        }
    }
    if (page.empty()) {
        page = NewestListPage(base, options, listPage);
    }
    // With `listDrip` set, the page goes out one byte per pause, after a header that already gives
    // the full length. A 20000-byte page with a 1 ms drip takes about 20 s.
    if (options.listDrip.count() <= 0) {
        return loopback::Reply::Http(200, std::move(page), std::string(kHtmlType));
    }
    loopback::Reply reply;
    reply.send("HTTP/1.1 200 OK\r\nContent-Length: " + Num(static_cast<long long>(page.size())) +
               "\r\n" + std::string(kHtmlType) + "\r\n");
    for (char byte : page) {
        reply.pause(options.listDrip).send(std::string(1, byte));
    }
    return reply;
}

// Serves an already built page, applying the thread hold that was in force when the request
// arrived.
loopback::Reply DemoForum::State::AnswerThread(std::string page) {
    ThreadHold hold;
    {
        std::unique_lock lock(mutex);
        // The hold is read once. A request held under `BeforeAnswer` and then released gets the
        // whole page, even if the hold has since become `MidPage`.
        hold = threadHold;
        if (hold == ThreadHold::BeforeAnswer) {
            changed.wait(lock,
                         [this] { return threadHold != ThreadHold::BeforeAnswer || stopping; });
        }
    }
    if (hold != ThreadHold::MidPage) {
        return loopback::Reply::Http(200, std::move(page), std::string(kHtmlType));
    }
    // The start of the page goes out, then nothing more until the forum stops.
    const std::size_t cut = std::min(page.find("<div class=\"box\""), page.size());
    loopback::Reply reply;
    // With `MidPage`, the header gives the full length but only the part before the first box is
    // sent. A page without a box is sent whole. The connection then hangs.
    reply.send("HTTP/1.1 200 OK\r\nContent-Length: " + Num(static_cast<long long>(page.size())) +
               "\r\n" + std::string(kHtmlType) + "\r\n" + page.substr(0, cut));
    reply.hang();
    return reply;
}

// Copies the configured answer when the request arrives, so a later `setFeedbackAnswer` affects
// only requests that come after it.
loopback::Reply DemoForum::State::AnswerSuggestion() {
    FeedbackAnswer answer;
    {
        std::unique_lock lock(mutex);
        answer = feedback;
        // The delay ends early on stop, and the answer is still sent.
        changed.wait_for(lock, answer.delay, [this] { return stopping; });
    }
    // With `closeWithoutAnswer`, the connection is closed and no status line is sent.
    if (answer.closeWithoutAnswer) {
        return loopback::Reply().close();
    }
    return loopback::Reply::Http(answer.status, std::move(answer.body),
                                 "Content-Type: text/plain\r\n");
}

// Records and reports every request before anything else, so a request still shows in `record`
// even when its route fails or waits.
loopback::Reply DemoForum::State::Answer(const loopback::Request &request) {
    std::string base;
    std::string basePathNow;
    bool redirectThisPlain = false;
    {
        std::lock_guard lock(mutex);
        record.push_back(request);
        base = baseUrl;
        basePathNow = basePath;
        // Only plain requests are redirected. A TLS request is always routed normally.
        redirectThisPlain = redirectPlain && !request.tls;
    }
    // Wakes `waitForRequest` callers now that `record` has grown.
    changed.notify_all();
    // The record above is the one this forum answers from; the server's own copy would only grow.
    server.clearRequests();
    {
        std::lock_guard lock(observerMutex);
        if (observer) {
            observer(request);
        }
    }

    // Sends the same host and target to the https scheme with a 301.
    if (redirectThisPlain) {
        return loopback::Reply::Http(
            301, {}, "Location: https://" + request.header("Host") + request.target + "\r\n");
    }

    std::string_view target = request.target;
    // A fragment is never routed. The rest splits at the first '?' into path and query.
    target = target.substr(0, target.find('#'));
    const auto queryAt = target.find('?');
    const std::string_view path = target.substr(0, queryAt);
    const std::string_view query =
        queryAt == std::string_view::npos ? std::string_view() : target.substr(queryAt + 1);

    // qq.txt is answered both at the server root and under the base path. Anything but POST gets
    // 405.
    if (path == "/qq.txt" || path == basePathNow + "qq.txt") {
        if (request.method != "POST") {
            return loopback::Reply::Http(405, "POST only\n",
                                         "Content-Type: text/plain\r\nAllow: POST\r\n");
        }
        int redirectStatus = 0;
        {
            std::lock_guard lock(mutex);
            redirectStatus = feedback.redirectStatus;
        }
        // A set `redirectStatus` moves the post to /moved.txt, where a POST again gets the
        // configured answer.
        if (redirectStatus != 0) {
            return loopback::Reply::Http(redirectStatus, "moved\n",
                                         "Content-Type: text/plain\r\nLocation: /moved.txt\r\n");
        }
        return AnswerSuggestion();
    }
    if (path == "/moved.txt") {
        return request.method == "POST"
                   ? AnswerSuggestion()
                   : loopback::Reply::Http(200, "ok", "Content-Type: text/plain\r\n");
    }

    // Every route below matches the path with the base path removed.
    if (StartsWith(path, basePathNow)) {
        const std::string_view page = path.substr(basePathNow.size());
        // Any query containing "mod=guide" serves the list. A non-numeric page becomes 1, and
        // "page=0" gives a list with no rows.
        if (page == "forum.php" && query.find("mod=guide") != std::string_view::npos) {
            const auto listPage = ParseNumber(QueryValue(query, "page").value_or("1"));
            return AnswerNewestList(base, listPage.value_or(1));
        }
        // This comes before the GET reply route. Any POST with "mod=post" in its query, whether a
        // quick reply, full reply or new thread, gets the reply-posted page.
        if (page == "forum.php" && request.method == "POST" &&
            query.find("mod=post") != std::string_view::npos) {
            return loopback::Reply::Http(
                200, ReplyPostedPage(base, QueryValue(query, "tid").value_or("")),
                std::string(kHtmlType));
        }
        // The full reply editor goes through `AnswerThread`, so thread holds delay it like a
        // thread page.
        if (page == "forum.php" && request.method == "GET" && QueryValue(query, "mod") == "post" &&
            QueryValue(query, "action") == "reply") {
            const auto thread = ParseNumber(QueryValue(query, "tid").value_or(""));
            if (thread && *thread >= options.firstThread && *thread <= options.newestThread) {
                return AnswerThread(FullReplyPage(base, Num(*thread)));
            }
        }
        if (page == "forum.php" && QueryValue(query, "mod") == "viewthread") {
            const auto thread = ParseNumber(QueryValue(query, "tid").value_or(""));
            const auto threadPage = ParseNumber(QueryValue(query, "page").value_or("1"));
            // Only pages 1 and 2 exist. Any other page, or a thread out of range, falls through to
            // the 404 page.
            if (thread && *thread >= options.firstThread && *thread <= options.newestThread &&
                threadPage && (*threadPage == 1 || *threadPage == 2)) {
                return AnswerThread(ThreadPage(base, *thread, *threadPage, options));
            }
        }
        if (page == "forum.php" && QueryValue(query, "mod") == "redirect" &&
            QueryValue(query, "goto") == "lastpost") {
            // The last reply is on the thread's second page, its fourth post.
            const auto thread = ParseNumber(QueryValue(query, "tid").value_or(""));
            if (thread && *thread >= options.firstThread && *thread <= options.newestThread) {
                // Floor 4 on page 2 is the last reply. Thread 12 goes to "…tid=12&page=2#pid124".
                return loopback::Reply::Http(302, {},
                                             "Location: " + base +
                                                 "forum.php?mod=viewthread&tid=" + Num(*thread) +
                                                 "&page=2#pid" + Num(*thread * 10LL + 4) + "\r\n");
            }
        }
        // The header's box POSTs to "search.php?searchsubmit=yes" with srchtxt in the body. The
        // search page GETs with searchsubmit and srchtxt in the query. Both are redirected with
        // the keyword still form-encoded in `kw`. The results address carries a searchid and is
        // answered with the results. A bare search.php gets the search form.
        if (page == "search.php") {
            // A search sent by the box (POST) or by the search page's form (GET) goes on to its
            // results, as the forum's own does.
            const std::string_view fields =
                request.method == "POST" ? std::string_view(request.body) : query;
            // `searchsubmit` is read from the query even for a POST. Only the keyword comes from
            // `fields`.
            if (QueryValue(query, "searchsubmit") == "yes" && !QueryValue(query, "searchid")) {
                const std::string keyword(QueryValue(fields, "srchtxt").value_or(""));
                return loopback::Reply::Http(
                    302, {},
                    "Location: " + base +
                        "search.php?mod=forum&searchid=1&orderby=lastpost&ascdesc=desc&"
                        "searchsubmit=yes&kw=" +
                        keyword + "\r\n");
            }
            if (const auto keyword = QueryValue(query, "kw");
                keyword && QueryValue(query, "searchid")) {
                return loopback::Reply::Http(200, SearchResultsPage(base, *keyword, options),
                                             std::string(kHtmlType));
            }
            return loopback::Reply::Http(200, SearchPage(base), std::string(kHtmlType));
        }
        if (page == "member.php" && request.method == "POST" &&
            QueryValue(query, "action") == "login") {
            return LoginReply(base, request);
        }
        // The script is served under the base path, so its pause, when set, happens before any of
        // it is sent.
        if (page == kCommonScriptPath) {
            // Browsers may keep it a day, as the forum lets them keep its scripts and styles.
            loopback::Reply reply;
            if (options.staticDelay.count() > 0) {
                reply.pause(options.staticDelay);
            }
            // Takes the actions of a normal 200 reply and appends them after the pause.
            for (loopback::Action &action :
                 loopback::Reply::Http(200, "window.demoCommonLoaded = true;\n",
                                       "Content-Type: application/javascript\r\n"
                                       "Cache-Control: max-age=86400\r\n")
                     .actions) {
                reply.actions.push_back(std::move(action));
            }
            return reply;
        }
        // The draft report needs no body. The recorded target carries the `saved` value.
        if (page == "misc.php" && QueryValue(query, "mod") == "draft") {
            return loopback::Reply::Http(204, {}, "Cache-Control: no-store\r\n");
        }
        if (page == "popup.html") {
            return loopback::Reply::Http(200, PopUpPage(base), std::string(kHtmlType));
        }
        if (page == "acts.html") {
            return loopback::Reply::Http(200, ActsPage(), std::string(kHtmlType));
        }
        if (page == "download-loop.html") {
            return loopback::Reply::Http(200, DownloadLoopPage(base), std::string(kHtmlType));
        }
        // Attachment addresses carry a query, so they are compared against the whole target after
        // the base path, not just the path.
        for (const Attachment &attachment : Attachments()) {
            if (target.substr(basePathNow.size()) == AttachmentPath(attachment.aid)) {
                return AttachmentReply(attachment);
            }
        }
        // Threads out of range, and pages other than 1 and 2, get the 404 page.
        if (const auto thread = ParseThreadPath(page);
            thread && thread->first >= options.firstThread &&
            thread->first <= options.newestThread && (thread->second == 1 || thread->second == 2)) {
            return AnswerThread(ThreadPage(base, thread->first, thread->second, options));
        }
        if (page == "edit-frame.html") {
            return loopback::Reply::Http(200, EditFramePage(), std::string(kHtmlType));
        }
        constexpr std::string_view framePrefix = "frame-";
        constexpr std::string_view frameSuffix = ".html";
        // "frame-N.html" needs a number between its prefix and suffix. A bare "frame-.html" is not
        // matched.
        if (StartsWith(page, framePrefix) &&
            page.size() > framePrefix.size() + frameSuffix.size() &&
            page.substr(page.size() - frameSuffix.size()) == frameSuffix) {
            const auto thread = ParseNumber(page.substr(
                framePrefix.size(), page.size() - framePrefix.size() - frameSuffix.size()));
            if (thread && *thread >= options.firstThread && *thread <= options.newestThread) {
                return loopback::Reply::Http(200, FramePage(base, *thread, options),
                                             std::string(kHtmlType));
            }
        }
    }
    return loopback::Reply::Http(404, NotFoundPage(base), std::string(kHtmlType));
}

// Builds the state, and with it the server. Nothing listens until `start`.
DemoForum::DemoForum(ForumOptions options) : m_state(std::make_unique<State>(std::move(options))) {}

// Stopping here wakes every waiting answer and stops the server before the state is destroyed.
DemoForum::~DemoForum() {
    stop();
}

// Clearing `stopping` lets a forum stopped earlier wait and hold again. It returns false, and
// leaves the addresses unchanged, when the server fails to start.
bool DemoForum::start(std::uint16_t port) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = false;
    }
    if (!m_state->server.start(port)) {
        return false;
    }
    std::lock_guard lock(m_state->mutex);
    m_state->baseUrl = m_state->fixedBaseUrl.empty()
                           ? "http://127.0.0.1:" + Num(m_state->server.port()) + "/"
                           : m_state->fixedBaseUrl;
    m_state->basePath = PathOf(m_state->baseUrl);
    return true;
}

// Takes effect at the next `start`. An already running forum keeps its address.
void DemoForum::setBaseUrl(std::string baseUrl) {
    std::lock_guard lock(m_state->mutex);
    m_state->fixedBaseUrl = std::move(baseUrl);
}

// Every wait in `State` also ends on `stopping`, so the notify releases held lists, held thread
// pages and delayed answers.
void DemoForum::stop() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
    m_state->server.stop();
}

std::string DemoForum::baseUrl() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->baseUrl;
}

std::uint16_t DemoForum::port() const {
    return m_state->server.port();
}

// `redirectPlain` is set only after the server accepts the certificate and key.
bool DemoForum::serveTls(const std::string &certificateFile, const std::string &keyFile,
                         bool redirectPlain) {
    if (!m_state->server.serveTls(certificateFile, keyFile)) {
        return false;
    }
    std::lock_guard lock(m_state->mutex);
    m_state->redirectPlain = redirectPlain;
    return true;
}

// Releasing the hold wakes every list answer held by it.
void DemoForum::holdNewestList(bool hold) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->holdList = hold;
    }
    m_state->changed.notify_all();
}

// Used in place of the generated first list page. An empty string restores the generated one.
void DemoForum::setNewestListPage(std::string bytes) {
    std::lock_guard lock(m_state->mutex);
    m_state->listOverride = std::move(bytes);
}

void DemoForum::setFeedbackAnswer(FeedbackAnswer answer) {
    std::lock_guard lock(m_state->mutex);
    m_state->feedback = std::move(answer);
}

// Changing away from `BeforeAnswer` releases the thread answers waiting on it. Their hold was read
// on arrival, so they are answered in full.
void DemoForum::holdThreadPages(ThreadHold hold) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->threadHold = hold;
    }
    m_state->changed.notify_all();
}

// Returns a copy, so the caller may read it while new requests are still recorded.
std::vector<loopback::Request> DemoForum::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->record;
}

// Waits until a request at index `skip` or later has a target starting with `targetPrefix`, and
// returns false on timeout. Passing `requests().size()` as `skip` ignores everything already seen.
bool DemoForum::waitForRequest(std::string_view targetPrefix, std::chrono::milliseconds timeout,
                               std::size_t skip) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] {
        for (std::size_t i = skip; i < m_state->record.size(); ++i) {
            if (StartsWith(m_state->record[i].target, targetPrefix)) {
                return true;
            }
        }
        return false;
    });
}

// Empties `record`, so later `skip` counts start again from 0.
void DemoForum::clearRequests() {
    std::lock_guard lock(m_state->mutex);
    m_state->record.clear();
}

// Called on the answering thread for each request, after it is recorded and before it is routed.
// An empty function turns the observer off.
void DemoForum::setRequestObserver(std::function<void(const loopback::Request &)> observer) {
    std::lock_guard lock(m_state->observerMutex);
    m_state->observer = std::move(observer);
}

}  // namespace viewer::demo
