// Turns a file into C++ source holding its bytes, optionally zlib-compressed, so the program carries
// it without reading anything at run time.
//
//   embed [--compress] NAME INPUT OUTPUT   defines `const tarvela::Blob tarvela::embedded::NAME`
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Compresses into a buffer of the largest size needed, then cuts it to the length compress2
// reports. A failure ends the program with status 1, before main opens the output file.
std::vector<unsigned char> compress_all(const std::vector<unsigned char>& bytes) {
    uLongf length = compressBound(bytes.size());
    std::vector<unsigned char> out(length);
    if (compress2(out.data(), &length, bytes.data(), bytes.size(), Z_BEST_COMPRESSION) != Z_OK) {
        std::cerr << "embed: compression failed\n";
        std::exit(1);
    }
    out.resize(length);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The switch counts only in first place. Once it is erased, the three names have the same
    // positions in both modes.
    const bool compress = !args.empty() && args[0] == "--compress";
    if (compress)
        args.erase(args.begin());
    if (args.size() != 3) {
        std::cerr << "usage: embed [--compress] NAME INPUT OUTPUT\n";
        return 2;
    }
    const std::string& name = args[0];
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
        std::cerr << "embed: cannot read " << args[1] << "\n";
        return 1;
    }
    // Kept beside the compressed bytes because its size is written out too.
    const std::vector<unsigned char> original{std::istreambuf_iterator<char>(in), {}};
    const std::vector<unsigned char> bytes = compress ? compress_all(original) : original;

    std::ofstream out(args[2], std::ios::binary);
    out << "// Generated at build time from " << args[1] << "\n"
        << "#include \"embedded.hpp\"\n\nnamespace tarvela::embedded {\nnamespace {\n"
        << "const unsigned char bytes[] = {";
    // Breaks the line before bytes 0, 24, 48 and so on. Without int() each byte would be written
    // as a raw character, not as a number.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out << (i % 24 == 0 ? "\n" : "") << int(bytes[i]) << ",";
    // C++ allows no empty array, so an empty input gets one 0 while its recorded size stays 0. The
    // stored size comes before the original one, and they are equal without --compress.
    out << (bytes.empty() ? "0" : "") << "};\n}\n"
        << "const Blob " << name << "{bytes, " << bytes.size() << ", " << original.size() << "};\n}\n";
    // A stream that failed to open stays failed, so this check covers the opening too.
    if (!out) {
        std::cerr << "embed: cannot write " << args[2] << "\n";
        return 1;
    }
    return 0;
}
