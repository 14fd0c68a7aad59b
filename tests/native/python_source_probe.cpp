// Probe of the domain library's Python tokenizer (python_source.hpp), built and run by
// test_python_source.py. Each line of standard input is one source, written as its code points in
// hexadecimal separated by blanks (so that any character, a lone surrogate too, gets through). For
// each source it prints one line per token, then an empty line:
//     <kind> <begin> <end> <level> <depth> <flags>
// where flags holds d (after a dot), L (begins a logical line), o (a literal left open), r (raw).
// A line "end <hex>" instead asks for string_end of the source at each index: it prints them, blank
// separated, with -1 for none.
#include "python_source.hpp"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace ps = domain::python_source;

namespace {

const char* kind_name(ps::Kind kind) {
    switch (kind) {
        case ps::Kind::name: return "name";
        case ps::Kind::number: return "number";
        case ps::Kind::string: return "string";
        case ps::Kind::fstring_start: return "fstring_start";
        case ps::Kind::fstring_end: return "fstring_end";
        case ps::Kind::field_open: return "field_open";
        case ps::Kind::field_close: return "field_close";
        case ps::Kind::conversion: return "conversion";
        case ps::Kind::format_spec: return "format_spec";
        case ps::Kind::comment: return "comment";
        case ps::Kind::op: return "op";
        case ps::Kind::open: return "open";
        case ps::Kind::close: return "close";
    }
    return "?";
}

ps::Text read_hex(std::istringstream& in) {
    ps::Text text;
    std::string part;
    while (in >> part) text += static_cast<char32_t>(std::stoul(part, nullptr, 16));
    return text;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        bool ends = line.rfind("end ", 0) == 0;
        if (ends) {
            std::string word;
            in >> word;
        }
        ps::Text text = read_hex(in);
        if (ends) {
            for (std::size_t at = 0; at < text.size(); ++at) {
                std::size_t end = ps::string_end(text, at);
                std::printf("%s%ld", at ? " " : "", end == ps::npos ? -1L : static_cast<long>(end));
            }
            std::printf("\n\n");
            continue;
        }
        for (const ps::Token& token : ps::tokenize(text)) {
            std::string flags;
            if (token.after_dot) flags += 'd';
            if (token.line_start) flags += 'L';
            if (!token.closed) flags += 'o';
            if (token.raw) flags += 'r';
            std::printf("%s %zu %zu %d %d %s\n", kind_name(token.kind), token.begin, token.end, token.level,
                        token.depth, flags.empty() ? "-" : flags.c_str());
        }
        std::printf("\n");
    }
    return 0;
}
