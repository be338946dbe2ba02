/*
 * Implements the viewer's text, number and byte-buffer operations on raw code-page bytes. FindText
 * works in two steps: RawMatcher finds byte matches, with or without ASCII case folding, and
 * StartsCharacter rejects any match that begins on the second byte of a two-byte character, after
 * which the search resumes just past it. ToNumber reads through NormalisedReader, which folds
 * full-width forms to ASCII one character at a time, rebuilds a plain number string for
 * std::from_chars, and lets ToNumberOutOfRange settle values beyond double range. The cutting and
 * byte-buffer functions clamp their arguments and ignore character boundaries.
 */
#include "text/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace viewer {

namespace {

using Size = std::string_view::size_type;

// A byte at or above 0x80 opens a two-byte character, and the byte after it belongs to that
// character whatever its value.
constexpr bool IsLeadByte(unsigned char byte) {
    return byte >= 0x80;
}

// Only A to Z change, so bytes of 0x80 and above, and with them both bytes of a two-byte
// character, are compared exactly.
constexpr unsigned char FoldCase(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

constexpr bool IsAsciiLetter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

unsigned char ByteAt(std::string_view text, Size index) {
    return static_cast<unsigned char>(text[index]);
}

// Sizes beyond the 32-bit range cannot be described by a text position anyway.
int ClampToInt(Size size) {
    return static_cast<int>(std::min<Size>(size, static_cast<Size>(INT_MAX)));
}

// Answers whether `candidate` begins a character when characters are counted from `boundary`,
// a known character start not after it. A byte below 0x80 always ends a character, so only
// the run of lead-range bytes right before the candidate decides: pairs fill it from its start.
bool StartsCharacter(std::string_view text, Size boundary, Size candidate) {
    // With bytes 41 B0 A1 B0 41 and boundary 0, candidate 3 walks back to runStart 1: the two
    // lead-range bytes before it form one character, so 3 starts one. Candidate 2 has a run of one
    // byte, so it is a second byte.
    Size runStart = candidate;
    while (runStart > boundary && IsLeadByte(ByteAt(text, runStart - 1)))
        --runStart;
    return (candidate - runStart) % 2 == 0;
}

// Both pointers must hold at least count bytes; callers check lengths first.
bool EqualIgnoringCase(const char *a, const char *b, Size count) {
    for (Size i = 0; i < count; ++i) {
        if (FoldCase(static_cast<unsigned char>(a[i])) !=
            FoldCase(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The next position at or after `from` where the needle's bytes match, ignoring the character
// steps; npos when there is none. With ignoreCase the search runs on a byte of the needle that
// has no other case, or on both cases of its first letter.
class RawMatcher {
public:
    RawMatcher(std::string_view text, std::string_view needle, bool ignoreCase)
        : m_text(text), m_needle(needle), m_ignoreCase(ignoreCase) {
        // Without ignoreCase nothing is prepared, because string_view::find does the search.
        // Otherwise the first non-letter of the needle becomes the anchor, a byte that matches
        // only itself, so memchr can look for it directly.
        if (!m_ignoreCase)
            return;
        for (Size i = 0; i < m_needle.size(); ++i) {
            if (!IsAsciiLetter(static_cast<unsigned char>(m_needle[i]))) {
                m_anchor = i;
                m_anchorHasCase = false;
                return;
            }
        }
    }

    // Successive calls must pass a `from` that never decreases, because NextOnLetter keeps hits
    // from earlier calls in m_letterHit; FindText only moves forward.
    Size Next(Size from) {
        if (!m_ignoreCase)
            return m_text.find(m_needle, from);
        return m_anchorHasCase ? NextOnLetter(from) : NextOnAnchor(from);
    }

private:
    Size NextOnAnchor(Size from) {
        const Size needleSize = m_needle.size();
        const char anchor = m_needle[m_anchor];
        // Candidates run from `from` to `last`, the last start that leaves room for the whole
        // needle. The memchr window is therefore shifted by m_anchor and spans last - from + 1
        // bytes, and a hit that fails the full comparison moves `from` one past its candidate.
        while (m_text.size() - from >= needleSize) {
            const Size last = m_text.size() - needleSize;
            const void *hit = std::memchr(m_text.data() + from + m_anchor, anchor, last - from + 1);
            if (hit == nullptr)
                return std::string_view::npos;
            const Size candidate =
                static_cast<Size>(static_cast<const char *>(hit) - m_text.data()) - m_anchor;
            if (EqualIgnoringCase(m_text.data() + candidate, m_needle.data(), needleSize))
                return candidate;
            from = candidate + 1;
        }
        return std::string_view::npos;
    }

    // Every byte of the needle is a letter: look for either case of the first one, keeping
    // the next hit of each case so that neither part of the text is scanned twice.
    Size NextOnLetter(Size from) {
        const Size needleSize = m_needle.size();
        const unsigned char first = static_cast<unsigned char>(m_needle[0]);
        // For the needle "Ab" these are 'a' and 'A'; subtracting the case offset is valid only
        // because every needle byte is a letter here.
        const char cases[2] = {static_cast<char>(FoldCase(first)),
                               static_cast<char>(FoldCase(first) - ('a' - 'A'))};
        while (m_text.size() - from >= needleSize) {
            const Size last = m_text.size() - needleSize;
            Size candidate = std::string_view::npos;
            for (int i = 0; i < 2; ++i) {
                // A case is searched again only when it has no stored hit or its hit lies before
                // `from`; once it is kExhausted, it is never searched again.
                if (m_letterHit[i] == std::string_view::npos || m_letterHit[i] < from) {
                    const void *hit = std::memchr(m_text.data() + from, cases[i], last - from + 1);
                    m_letterHit[i] =
                        hit == nullptr
                            ? kExhausted
                            : static_cast<Size>(static_cast<const char *>(hit) - m_text.data());
                }
                candidate = std::min(candidate, m_letterHit[i]);
            }
            // Both cases are exhausted, because the minimum of two kExhausted values is
            // kExhausted.
            if (candidate == kExhausted)
                return std::string_view::npos;
            if (EqualIgnoringCase(m_text.data() + candidate, m_needle.data(), needleSize))
                return candidate;
            from = candidate + 1;
        }
        return std::string_view::npos;
    }

    // Marks a case that no longer occurs; larger than any position, so min() skips it.
    static constexpr Size kExhausted = std::string_view::npos - 1;

    std::string_view m_text;
    std::string_view m_needle;
    bool m_ignoreCase = false;
    // Index in the needle of the anchor byte used by NextOnAnchor.
    Size m_anchor = 0;
    bool m_anchorHasCase = true;
    // Next known hit of the lower case [0] and the upper case [1] of the first letter; npos means
    // not yet searched.
    Size m_letterHit[2] = {std::string_view::npos, std::string_view::npos};
};

}  // namespace

int TextLength(std::string_view text) {
    // Counts bytes, so a two-byte character adds 2.
    return ClampToInt(text.size());
}

std::string LeftText(std::string_view text, int count) {
    if (count <= 0)
        return {};
    // A count beyond the text keeps all of it, because substr clamps.
    return std::string(text.substr(0, static_cast<Size>(count)));
}

std::string RightText(std::string_view text, int count) {
    if (count <= 0)
        return {};
    // RightText("abcdef", 4): kept is 4, so the result is substr(2), "cdef".
    const Size kept = std::min(text.size(), static_cast<Size>(count));
    return std::string(text.substr(text.size() - kept));
}

std::string MidText(std::string_view text, int start, int count) {
    // Start counts from 1; a start of 0 or past the end gives the empty text. MidText("abcdef", 5,
    // 10) gives "ef", since substr cuts the count at the end.
    if (start < 1 || static_cast<Size>(start) > text.size() || count <= 0)
        return {};
    return std::string(text.substr(static_cast<Size>(start) - 1, static_cast<Size>(count)));
}

std::string DeleteText(std::string_view text, int start, int count) {
    // A start below 1 deletes from the first byte. DeleteText("abcdef", 2, 3): from is 1 and
    // removed is 3, giving "a" + "ef".
    const Size from = start < 1 ? 0 : static_cast<Size>(start) - 1;
    if (count <= 0 || from >= text.size())
        return std::string(text);
    const Size removed = std::min(static_cast<Size>(count), text.size() - from);
    std::string result;
    result.reserve(text.size() - removed);
    result.append(text.substr(0, from));
    result.append(text.substr(from + removed));
    return result;
}

std::string SpaceText(int count) {
    if (count < 1)
        return {};
    return std::string(static_cast<Size>(count), ' ');
}

int FindText(std::string_view text, std::string_view needle, int start, bool ignoreCase) {
    // A start below 1 searches from the first byte, and that byte is taken as a character start
    // even if it is not one.
    const Size first = start > 1 ? static_cast<Size>(start) - 1 : 0;
    if (first >= text.size())
        return -1;
    if (needle.empty())
        return 1;

    RawMatcher matcher(text, needle, ignoreCase);
    // The character start closest before the next candidate that is known for certain.
    Size boundary = first;
    Size from = first;
    for (;;) {
        const Size candidate = matcher.Next(from);
        if (candidate == std::string_view::npos)
            return -1;
        if (StartsCharacter(text, boundary, candidate))
            return ClampToInt(candidate + 1);
        // The candidate is the second byte of a character, so the next character starts after it.
        boundary = candidate + 1;
        from = candidate + 1;
    }
}

std::string ToUpperCase(std::string_view text) {
    std::string result(text);
    for (Size i = 0; i < result.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(result[i]);
        // Skipping the lead byte's partner as well keeps a second byte that happens to lie in a to
        // z from being changed.
        if (IsLeadByte(byte))
            ++i;
        else if (byte >= 'a' && byte <= 'z')
            result[i] = static_cast<char>(byte - ('a' - 'A'));
    }
    return result;
}

std::string ToLowerCase(std::string_view text) {
    std::string result(text);
    for (Size i = 0; i < result.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(result[i]);
        if (IsLeadByte(byte))
            ++i;
        else if (byte >= 'A' && byte <= 'Z')
            result[i] = static_cast<char>(byte + ('a' - 'A'));
    }
    return result;
}

bool TextsEqual(std::string_view a, std::string_view b, bool ignoreCase) {
    // Equal sizes come first, since EqualIgnoringCase reads a.size() bytes from both.
    if (a.size() != b.size())
        return false;
    if (!ignoreCase)
        return a == b;
    return EqualIgnoringCase(a.data(), b.data(), a.size());
}

bool StartsWithText(std::string_view text, std::string_view prefix, bool ignoreCase) {
    // The size test runs first, so the substr is never shorter than the prefix.
    return text.size() >= prefix.size() &&
           TextsEqual(text.substr(0, prefix.size()), prefix, ignoreCase);
}

namespace {

// Reads a text character by character with full-width ASCII forms folded to ASCII.
class NormalisedReader {
public:
    explicit NormalisedReader(std::string_view text) : m_text(text) {}

    // The folded byte of the current character: 0 at the end, 0x80 for a character that
    // folds to nothing ASCII.
    unsigned char Peek() const {
        // Peek never moves the position; Advance steps over one whole character.
        if (m_pos >= m_text.size())
            return 0;
        const unsigned char lead = ByteAt(m_text, m_pos);
        if (!IsLeadByte(lead))
            return lead;
        if (m_pos + 1 >= m_text.size())
            return 0;  // a lead byte that ends the text is dropped
        const unsigned char trail = ByteAt(m_text, m_pos + 1);
        // A3 with a trail byte from A1 to FE maps to trail minus 0x80, that is 0x21 to 0x7E, the
        // printable ASCII range after space.
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE)
            return static_cast<unsigned char>(trail - 0x80);
        if (lead == 0xA1) {
            switch (trail) {
                case 0xA1:
                    return ' ';
                case 0xAB:
                    return '~';
                case 0xEE:
                case 0xEF:
                    return '*';
                default:
                    break;
            }
        }
        // 0x80 is not a digit, sign, point, space or exponent letter, so any parse loop stops on
        // it.
        return 0x80;
    }

    // Called only after Peek returned nonzero; a lead byte that ends the text peeks 0, so the
    // position never runs past the end.
    void Advance() { m_pos += IsLeadByte(ByteAt(m_text, m_pos)) ? 2 : 1; }

private:
    std::string_view m_text;
    Size m_pos = 0;
};

constexpr bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// from_chars leaves the value alone outside double range; the decimal exponent of the first
// significant digit tells overflow (infinity) from underflow (zero).
double ToNumberOutOfRange(std::string_view number) {
    const bool negative = !number.empty() && number.front() == '-';
    const Size exponentAt = number.find('e');
    const std::string_view mantissa = number.substr(0, exponentAt);
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view digits = number.substr(exponentAt + 1);
        const bool exponentNegative = !digits.empty() && digits.front() == '-';
        if (exponentNegative)
            digits.remove_prefix(1);
        // The cap at 2^40 keeps exponent * 10 from overflowing on very long exponents while
        // staying far beyond any double exponent.
        for (char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), 1LL << 40);
        if (exponentNegative)
            exponent = -exponent;
    }
    const Size point = std::min(mantissa.find('.'), mantissa.size());
    const Size significant = mantissa.find_first_of("123456789");
    if (significant == std::string_view::npos)
        return negative ? -0.0 : 0.0;
    // For "123.4e308", point is 3 and significant is 0, so magnitude is 3 - 0 - 1 + 308 = 310,
    // which is infinity. For "0.0012e-320", significant is 4, so magnitude is -320 - 3 = -323,
    // which is zero.
    const long long magnitude = significant < point
                                    ? static_cast<long long>(point - significant) - 1 + exponent
                                    : exponent - static_cast<long long>(significant - point);
    if (magnitude > 0)
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    return negative ? -0.0 : 0.0;
}

}  // namespace

double ToNumber(std::string_view text) {
    NormalisedReader reader(text);
    // Full-width spaces fold to ' ' and are skipped too.
    while (IsSpace(reader.Peek()))
        reader.Advance();

    // The number is rebuilt in the form from_chars reads: [-]digits[.digits][e[-]digits].
    std::string number;
    if (reader.Peek() == '+' || reader.Peek() == '-') {
        if (reader.Peek() == '-')
            number.push_back('-');
        reader.Advance();
    }
    // The mantissa starts after any '-', so the check for a leading point looks past the sign.
    const Size mantissaStart = number.size();
    bool anyDigit = false;
    while (IsDigit(reader.Peek())) {
        number.push_back(static_cast<char>(reader.Peek()));
        anyDigit = true;
        reader.Advance();
    }
    if (reader.Peek() == '.') {
        reader.Advance();
        number.push_back('.');
        while (IsDigit(reader.Peek())) {
            number.push_back(static_cast<char>(reader.Peek()));
            anyDigit = true;
            reader.Advance();
        }
    }
    if (!anyDigit)
        return 0.0;
    // "  -.5e3" builds "-.5", which becomes "-0.5" and then "-0.5e3", reading -500; the mantissa
    // always begins with a digit.
    if (number[mantissaStart] == '.')
        number.insert(mantissaStart, 1, '0');

    const unsigned char letter = reader.Peek();
    // 'd' and 'D' are also taken as exponent letters. The exponent is read on a copy and added
    // only if it holds a digit, so "12e" reads as 12.
    if (letter == 'e' || letter == 'E' || letter == 'd' || letter == 'D') {
        NormalisedReader afterLetter = reader;
        afterLetter.Advance();
        std::string exponent = "e";
        if (afterLetter.Peek() == '+' || afterLetter.Peek() == '-') {
            if (afterLetter.Peek() == '-')
                exponent.push_back('-');
            afterLetter.Advance();
        }
        bool exponentDigit = false;
        while (IsDigit(afterLetter.Peek())) {
            exponent.push_back(static_cast<char>(afterLetter.Peek()));
            exponentDigit = true;
            afterLetter.Advance();
        }
        if (exponentDigit)
            number += exponent;
    }

    double value = 0.0;
    // Text after the number is ignored, so `end` is not needed.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range)
        return ToNumberOutOfRange(number);
    return value;
}

std::string ToText(double number) {
    if (std::isnan(number))
        return "nan";
    if (std::isinf(number))
        return number < 0 ? "-inf" : "inf";
    std::array<char, 64> buffer{};
    // General format with precision 13 matches "%.13g".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                      std::chars_format::general, 13);
    std::string_view written(buffer.data(), static_cast<Size>(result.ptr - buffer.data()));
    const Size e = written.find('e');
    if (e == std::string_view::npos)
        return std::string(written);
    // The exponent always carries its sign and three digits, as the system has always shown it.
    std::string text(written.substr(0, e + 2));
    const std::string_view digits = written.substr(e + 2);
    text.append(digits.size() < 3 ? 3 - digits.size() : 0, '0');
    text.append(digits);
    return text;
}

std::string ToText(int value) {
    // Sixteen bytes hold any int32 with its sign, which needs at most 11 characters.
    std::array<char, 16> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string ToText(const ByteBuffer &bytes) {
    // Stopping at the first zero byte keeps the rule that a text never holds one.
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), zero);
}

std::string ToText(std::string_view text) {
    return std::string(text);
}

double ToNumber(int value) {
    return static_cast<double>(value);
}

std::int32_t ToInteger(double number) {
    // 2^63 is exact in a double; every truncated value below it fits in 64 bits.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(number))
        return 0;
    const double truncated = std::trunc(number);
    if (truncated >= kLimit || truncated < -kLimit)
        return 0;
    const auto wide = static_cast<std::int64_t>(truncated);
    // Wraps modulo 2^32: 4294967297.9 truncates to 4294967297 and gives 1, while -1.5 truncates to
    // -1, whose low 32 bits give -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

ByteBuffer ZeroBytes(int count) {
    if (count <= 0)
        return {};
    // A count of zero or less gives the empty buffer.
    return ByteBuffer(static_cast<Size>(count), std::uint8_t{0});
}

ByteBuffer LeftBytes(const ByteBuffer &bytes, int count) {
    if (count <= 0)
        return {};
    // A count beyond the buffer keeps all of it.
    const Size kept = std::min(bytes.size(), static_cast<Size>(count));
    return ByteBuffer(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
}

ByteBuffer JoinBytes(const ByteBuffer &a, const ByteBuffer &b) {
    ByteBuffer joined;
    joined.reserve(a.size() + b.size());
    joined.insert(joined.end(), a.begin(), a.end());
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

std::string ExtractBetween(std::string_view text, std::string_view startMarker,
                           std::string_view endMarker) {
    const int p = FindText(text, startMarker);
    if (p == -1)
        return {};
    // tailStart is the 0-based index just past the start marker. For text "a[x]b" with markers "["
    // and "]", p is 2, tailStart is 2, tail is "x]b", e is 2 and the result is "x".
    const Size tailStart = static_cast<Size>(p) - 1 + startMarker.size();
    const std::string_view tail =
        tailStart < text.size() ? text.substr(tailStart) : std::string_view{};
    const int e = FindText(tail, endMarker);
    // -1 means the end marker is missing; 1 means it directly follows the start marker, which
    // gives the empty text either way.
    if (e <= 1)
        return {};
    return std::string(tail.substr(0, static_cast<Size>(e) - 1));
}

}  // namespace viewer
