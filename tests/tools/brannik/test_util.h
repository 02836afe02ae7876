// Small helpers of the brannik tests: temporary folders, files, and the
// decoder of the scrambled script form.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brannik_test {

inline std::string make_temp_dir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "brannik-test-XXXXXX").string();
    char* dir = mkdtemp(templ.data());
    return dir ? std::string(dir) : std::string();
}

struct TempDir {
    std::string path = make_temp_dir();
    ~TempDir() { std::error_code ec; std::filesystem::remove_all(path, ec); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

inline std::string fixture(const std::string& name)
{
    return std::string(KURVO_SOURCE_DIR) + "/tests/tools/brannik/fixtures/" + name;
}

// The key table of the scrambled form (documented with the output format).
inline constexpr unsigned char kKey[8] = {0xA7, 0x93, 0xD1, 0xBC, 0x8E, 0xF5, 0xC2, 0x99};

// Restores one scrambled line (without its final newline).
inline std::string unscramble_line(const std::string& line)
{
    std::string out;
    int state = 0;
    for (std::size_t p = 0; p < line.size(); ++p) {
        const unsigned char b = static_cast<unsigned char>(line[p]);
        out += static_cast<char>(b ^ kKey[state] ^ (p % 7));
        state = (b + 3) & 7;
    }
    return out;
}

// Splits scrambled output after its marker into lines (without the newline).
inline std::vector<std::string> scrambled_lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 5;
    while (start < bytes.size()) {
        std::size_t nl = bytes.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

} // namespace brannik_test
