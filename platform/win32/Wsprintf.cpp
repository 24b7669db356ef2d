// wsprintfA: the small formatter of Win32. Conversions %s, %c, %d, %i, %u, %x, %X and %%, with
// the flags '-', '0' and '#', a width, a precision and the size prefixes 'h' and 'l'. Like the
// real one it writes at most 1024 bytes, the terminator included, and returns the number of
// characters written without the terminator. Touches nothing but the buffer it is given.
#include "platform/win32/Win32.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace {

// The real function never writes more than this many bytes, terminator included.
constexpr std::size_t kMaxOutputBytes = 1024;
constexpr std::size_t kMaxCharacters = kMaxOutputBytes - 1;
// Widths and precisions beyond the output limit change nothing; this keeps them from overflowing.
constexpr int kMaxFieldWidth = static_cast<int>(kMaxOutputBytes);

struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
};

class Output {
public:
    explicit Output(char* buffer) : buffer_(buffer) {}
    void put(char c) {
        if (count_ < kMaxCharacters) {
            buffer_[count_++] = c;
        }
    }
    void put(const std::string& text) {
        for (char c : text) {
            put(c);
        }
    }
    int finish() {
        buffer_[count_] = '\0';
        return static_cast<int>(count_);
    }

private:
    char* buffer_;
    std::size_t count_ = 0;
};

void putField(Output& out, const Spec& spec, const std::string& body, bool numeric) {
    const int padding = spec.width - static_cast<int>(body.size());
    if (padding <= 0) {
        out.put(body);
        return;
    }
    if (spec.leftAlign) {
        out.put(body);
        out.put(std::string(static_cast<std::size_t>(padding), ' '));
        return;
    }
    if (numeric && spec.zeroPad) {
        // Zeros go after a sign or a 0x prefix.
        std::size_t prefix = 0;
        if (!body.empty() && body[0] == '-') {
            prefix = 1;
        } else if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
            prefix = 2;
        }
        out.put(body.substr(0, prefix));
        out.put(std::string(static_cast<std::size_t>(padding), '0'));
        out.put(body.substr(prefix));
        return;
    }
    out.put(std::string(static_cast<std::size_t>(padding), ' '));
    out.put(body);
}

std::string digits(std::uint32_t value, unsigned base, bool upper, int precision) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), symbols[value % base]);
        value /= base;
    } while (value != 0);
    if (precision >= 0 && static_cast<int>(text.size()) < precision) {
        text.insert(0, static_cast<std::size_t>(precision) - text.size(), '0');
    }
    return text;
}

int readNumber(const char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < kMaxFieldWidth) {
            value = value * 10 + (*p - '0');
        }
        ++p;
    }
    return value < kMaxFieldWidth ? value : kMaxFieldWidth;
}

} // namespace

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    if (buffer == nullptr) {
        return 0;
    }
    Output out(buffer);
    if (format == nullptr) {
        return out.finish();
    }
    va_list args;
    va_start(args, format);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        const char* conversionStart = p++;
        Spec spec;
        for (;; ++p) {
            if (*p == '-') {
                spec.leftAlign = true;
            } else if (*p == '0') {
                spec.zeroPad = true;
            } else if (*p == '#') {
                spec.alternate = true;
            } else {
                break;
            }
        }
        spec.width = readNumber(p);
        if (*p == '.') {
            ++p;
            spec.precision = readNumber(p);
        }
        if (*p == 'h' || *p == 'l') {
            ++p; // int and long are both 32 bits on the system the program came from
        }
        switch (*p) {
        case '%':
            out.put('%');
            break;
        case 'c':
            putField(out, spec, std::string(1, static_cast<char>(va_arg(args, int))), false);
            break;
        case 's': {
            const char* text = va_arg(args, const char*);
            std::string body = text != nullptr ? text : "(null)";
            if (spec.precision >= 0 && static_cast<int>(body.size()) > spec.precision) {
                body.resize(static_cast<std::size_t>(spec.precision));
            }
            putField(out, spec, body, false);
            break;
        }
        case 'd':
        case 'i': {
            const int value = va_arg(args, int);
            const std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                                      : static_cast<std::uint32_t>(value);
            std::string body = digits(magnitude, 10, false, spec.precision);
            if (value < 0) {
                body.insert(body.begin(), '-');
            }
            putField(out, spec, body, spec.precision < 0);
            break;
        }
        case 'u':
            putField(out, spec, digits(va_arg(args, unsigned), 10, false, spec.precision),
                     spec.precision < 0);
            break;
        case 'x':
        case 'X': {
            const unsigned value = va_arg(args, unsigned);
            const bool upper = *p == 'X';
            std::string body = digits(value, 16, upper, spec.precision);
            if (spec.alternate && value != 0) {
                body.insert(0, upper ? "0X" : "0x");
            }
            putField(out, spec, body, spec.precision < 0);
            break;
        }
        default:
            // Not a conversion this formatter knows: the text is copied as it stands.
            for (const char* q = conversionStart; q < p; ++q) {
                out.put(*q);
            }
            if (*p == '\0') {
                va_end(args);
                return out.finish();
            }
            out.put(*p);
            break;
        }
        ++p;
    }
    va_end(args);
    return out.finish();
}
