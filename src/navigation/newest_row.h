#pragma once

// The first thread row of the newest-threads page, read as the forum's current pages write it.

#include <string>
#include <string_view>

namespace viewer {

// The row that GuideStartMarker describes, with LF or CRLF between its tags and its link written
// as baseUrl + "thread-", "/thread-" (from the root) or "thread-" (relative): the digits between
// "thread-" and "-1-1.html\"" in the first row that holds them; empty when no row does.
std::string FirstRowThreadNumber(std::string_view page, std::string_view baseUrl);

}  // namespace viewer
