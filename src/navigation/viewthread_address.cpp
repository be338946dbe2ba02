#include "navigation/viewthread_address.h"

namespace viewer {

namespace {

constexpr std::string_view kScript = "forum.php?";

// The value of the first parameter called `name` in `query`; nullopt when there is none.
std::optional<std::string_view> Parameter(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> ViewThreadNumber(std::string_view address,
                                                 std::string_view baseUrl) {
    if (baseUrl.empty() || !address.starts_with(baseUrl) ||
        !address.substr(baseUrl.size()).starts_with(kScript))
        return std::nullopt;
    std::string_view query = address.substr(baseUrl.size() + kScript.size());
    query = query.substr(0, query.find('#'));
    // Any other mod is another page: the list, a search, or a redirect that has not landed yet.
    if (Parameter(query, "mod") != "viewthread")
        return std::nullopt;
    const std::optional<std::string_view> tid = Parameter(query, "tid");
    if (!tid || tid->empty() || tid->find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return tid;
}

}  // namespace viewer
