// The numeric reader of the domain library without Python: reads one expression a line (UTF-8)
// from standard input and prints what the reader makes of it, for test_numbers.py to compare with
// Python's own arithmetic. Lines beginning with "list:" are read with lists allowed; the name
// min_value stands for 7.
//   int 42 | float <hex float> | list int 1, float 0x1p+1 | tuple ... | refused <reason> [<part>]
#include "numbers.hpp"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

std::u32string decode(const std::string& bytes) {
    std::u32string text;
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra && i + k < bytes.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        text.push_back(code);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return text;
}

std::string encode(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

std::string show(const domain::numbers::Number& number) {
    char buffer[64];
    if (number.whole) {
        std::snprintf(buffer, sizeof buffer, "int %lld", static_cast<long long>(number.i));
    } else {
        std::snprintf(buffer, sizeof buffer, "float %a", number.f);
    }
    return buffer;
}

}  // namespace

int main() {
    namespace nx = domain::numbers;
    std::string line;
    while (std::getline(std::cin, line)) {
        nx::Rules rules;
        if (line.rfind("list:", 0) == 0) {
            rules.lists = true;
            line = line.substr(5);
        }
        rules.names.push_back({U"min_value", nx::Number::of_int(7)});
        try {
            nx::Reading reading = nx::read(decode(line), rules);
            if (reading.shape == nx::Reading::Shape::one) {
                std::printf("%s\n", show(reading.values[0]).c_str());
            } else {
                std::string out = reading.shape == nx::Reading::Shape::list ? "list" : "tuple";
                for (std::size_t i = 0; i < reading.values.size(); ++i) {
                    out += (i ? ", " : " ") + show(reading.values[i]);
                }
                std::printf("%s\n", out.c_str());
            }
        } catch (const nx::Refused& refused) {
            std::printf("refused %s [%s]\n", refused.reason.c_str(), encode(refused.part).c_str());
        }
    }
    return 0;
}
