#pragma once

// Splits an absolute address into what a connection and a request line need. UrlHost, UrlPort
// and UrlObjectPath recognise only the prefix "http://" (any letter case); an address without
// it is split as one without a scheme, so another scheme's name becomes the host. SplitUrl
// recognises "https://" beside it. User information, a query that follows the host directly
// and percent-encoding get no special handling.

#include <optional>
#include <string>
#include <string_view>

namespace viewer {

// The schemes that the program's own requests speak; https is the same requests over TLS.
enum class HttpScheme { Http, Https };

// The host, in lower case (ASCII letters only).
std::string UrlHost(std::string_view url);
// The leading number after the first colon of the host part (0 when there is none), or 80
// when the host part holds no colon.
int UrlPort(std::string_view url);
// Everything from the path's first slash to the end, query and fragment included; "/" when
// there is no path.
std::string UrlObjectPath(std::string_view url);

// The scheme that begins `text` as written (RFC 3986: a letter, then letters, digits, "+", "-" or
// ".", up to the first colon), or the empty text when the text begins with none. Every question
// of what an address's scheme is goes through here.
std::string_view SchemeName(std::string_view text);

// The scheme whose prefix ("http://" or "https://", any letter case) begins the address;
// nullopt for any other beginning.
std::optional<HttpScheme> UrlScheme(std::string_view url);
// The port that an address of the scheme means when it names none: 80 for http, 443 for https.
int DefaultPort(HttpScheme scheme);

struct UrlParts {
    HttpScheme scheme = HttpScheme::Http;
    std::string host;
    int port = 0;
    std::string objectPath;
};
// The address split as the three functions above split it under "http://", with "https://"
// read as well: after it the host part begins past that prefix, and a host part without a colon
// means 443. Any other beginning is split as an http address without a scheme.
UrlParts SplitUrl(std::string_view url);

// A web address is one that the view may be sent to on a page's word: its scheme, the text
// before the first colon once leading blanks and control bytes are skipped (as an address parser
// skips them), is http or https in any letter case. The address from its first byte above a
// blank on, or the empty text when it is no web address.
std::string_view WebAddressOrEmpty(std::string_view text);
bool IsWebAddress(std::string_view text);

}  // namespace viewer
