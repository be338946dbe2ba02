#include "navigation/newest_row.h"

#include <array>
#include <optional>

namespace viewer {

namespace {

// The tags of the row's opening, in order; a line end stands between each and the next.
constexpr std::array<std::string_view, 4> kRowTags = {"\">", "<tr>", "<td class=\"icn\">",
                                                      "<a href=\""};
constexpr std::string_view kThreadWord = "thread-";
constexpr std::string_view kNumberEnd = "-1-1.html\"";

// The position after a line end (LF or CRLF) at `at`; nullopt when there is none.
std::optional<std::size_t> SkipLineEnd(std::string_view text, std::size_t at) {
    if (text.substr(at, 2) == "\r\n")
        return at + 2;
    if (text.substr(at, 1) == "\n")
        return at + 1;
    return std::nullopt;
}

// The position after the row's tags that begin at `at`, up to the link's address.
std::optional<std::size_t> SkipRowTags(std::string_view page, std::size_t at) {
    for (std::size_t i = 0; i < kRowTags.size(); ++i) {
        if (i > 0) {
            const std::optional<std::size_t> next = SkipLineEnd(page, at);
            if (!next)
                return std::nullopt;
            at = *next;
        }
        if (page.substr(at, kRowTags[i].size()) != kRowTags[i])
            return std::nullopt;
        at += kRowTags[i].size();
    }
    return at;
}

// The position after "thread-" in the link's address at `at`, in any of its three forms.
std::optional<std::size_t> SkipThreadLinkStart(std::string_view page, std::size_t at,
                                               std::string_view baseUrl) {
    const std::string_view rest = page.substr(at);
    for (const std::string_view lead : {baseUrl, std::string_view("/"), std::string_view()}) {
        if (rest.starts_with(lead) && rest.substr(lead.size()).starts_with(kThreadWord))
            return at + lead.size() + kThreadWord.size();
    }
    return std::nullopt;
}

}  // namespace

std::string FirstRowThreadNumber(std::string_view page, std::string_view baseUrl) {
    for (std::size_t row = page.find(kRowTags[0]); row != std::string_view::npos;
         row = page.find(kRowTags[0], row + 1)) {
        const std::optional<std::size_t> link = SkipRowTags(page, row);
        if (!link)
            continue;
        const std::optional<std::size_t> number = SkipThreadLinkStart(page, *link, baseUrl);
        if (!number)
            continue;
        std::size_t end = *number;
        while (end < page.size() && page[end] >= '0' && page[end] <= '9')
            ++end;
        // A row without a number names no thread; the next row may.
        if (end > *number && page.substr(end).starts_with(kNumberEnd))
            return std::string(page.substr(*number, end - *number));
    }
    return {};
}

}  // namespace viewer
