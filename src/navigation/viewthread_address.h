#pragma once

// The forum's other way of addressing a thread: forum.php?mod=viewthread&tid=N, as its search
// results and the pages behind its "last post" links are written.

#include <optional>
#include <string_view>

namespace viewer {

// N when `address` is baseUrl + "forum.php?" with the parameters mod=viewthread and tid=N (N all
// ASCII digits), in any order among others and with any fragment; nullopt for any other address.
std::optional<std::string_view> ViewThreadNumber(std::string_view address,
                                                 std::string_view baseUrl);

}  // namespace viewer
