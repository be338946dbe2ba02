#include "http/url.h"

#include "text/text.h"

namespace viewer {

namespace {

constexpr std::string_view kHttpPrefix = "http://";
constexpr std::string_view kHttpsPrefix = "https://";

// The scheme of the program's own requests that `name` names, in any letter case.
std::optional<HttpScheme> HttpSchemeNamed(std::string_view name) {
    if (TextsEqual(name, "http", true))
        return HttpScheme::Http;
    if (TextsEqual(name, "https", true))
        return HttpScheme::Https;
    return std::nullopt;
}

// The splitting below skips `prefixLength` bytes of scheme, none for an address without one.
std::size_t HttpPrefixLength(std::string_view url) {
    return UrlScheme(url) == HttpScheme::Http ? kHttpPrefix.size() : 0;
}

// Where the host begins (from 1): right after the prefix, or at the first byte without one.
int HostStart(std::size_t prefixLength) {
    return static_cast<int>(prefixLength) + 1;
}

// The host and the port as they stand in the URL, up to the first slash after the prefix.
std::string_view HostAndPort(std::string_view url, std::size_t prefixLength) {
    const int start = HostStart(prefixLength);
    const int slash = FindText(url, "/", start, true);
    const std::size_t from = prefixLength;
    if (slash > 0)
        return url.substr(from, static_cast<std::size_t>(slash - start));
    return from < url.size() ? url.substr(from) : std::string_view{};
}

std::string Host(std::string_view url, std::size_t prefixLength) {
    std::string_view part = HostAndPort(url, prefixLength);
    const int colon = FindText(part, ":", 1, true);
    if (colon > 0)
        part = part.substr(0, static_cast<std::size_t>(colon - 1));
    return ToLowerCase(part);
}

int Port(std::string_view url, std::size_t prefixLength, int portWithoutColon) {
    const std::string_view part = HostAndPort(url, prefixLength);
    const int colon = FindText(part, ":", 1, true);
    if (colon <= 0)
        return portWithoutColon;
    return ToInteger(ToNumber(part.substr(static_cast<std::size_t>(colon))));
}

std::string ObjectPath(std::string_view url, std::size_t prefixLength) {
    const std::string host = Host(url, prefixLength);
    // Searched from where the host begins, so that a host such as "t" is not found in "http".
    const int hostAt = FindText(url, host, HostStart(prefixLength), true);
    const int slash = FindText(url, "/", hostAt, true);
    if (slash > 0)
        return std::string(url.substr(static_cast<std::size_t>(slash - 1)));
    return "/";
}

}  // namespace

std::string UrlHost(std::string_view url) {
    return Host(url, HttpPrefixLength(url));
}

int UrlPort(std::string_view url) {
    return Port(url, HttpPrefixLength(url), DefaultPort(HttpScheme::Http));
}

std::string UrlObjectPath(std::string_view url) {
    return ObjectPath(url, HttpPrefixLength(url));
}

std::string_view SchemeName(std::string_view text) {
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !isLetter(text[0]))
        return {};
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':')
            return text.substr(0, i);
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

std::optional<HttpScheme> UrlScheme(std::string_view url) {
    const std::string_view name = SchemeName(url);
    // The scheme's name and "://" after it, as the prefixes spell them.
    if (name.empty() || url.substr(name.size()).substr(0, 3) != "://")
        return std::nullopt;
    return HttpSchemeNamed(name);
}

int DefaultPort(HttpScheme scheme) {
    return scheme == HttpScheme::Https ? 443 : 80;
}

UrlParts SplitUrl(std::string_view url) {
    UrlParts parts;
    parts.scheme = UrlScheme(url).value_or(HttpScheme::Http);
    const std::size_t prefixLength =
        parts.scheme == HttpScheme::Https ? kHttpsPrefix.size() : HttpPrefixLength(url);
    parts.host = Host(url, prefixLength);
    parts.port = Port(url, prefixLength, DefaultPort(parts.scheme));
    parts.objectPath = ObjectPath(url, prefixLength);
    return parts;
}

std::string_view WebAddressOrEmpty(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20)
        ++start;
    const std::string_view address = text.substr(start);
    return HttpSchemeNamed(SchemeName(address)) ? address : std::string_view{};
}

bool IsWebAddress(std::string_view text) {
    return !WebAddressOrEmpty(text).empty();
}

}  // namespace viewer
